/* A program of another project, built against the installed library with nothing but its
 * header: it writes the samples of the recording named as the converter's text does (channel A,
 * a tab, channel B, CR LF) into the file named, and says the library's version and the number
 * of samples. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <tracetext.h>

enum { BLOCK = 4096 };

static int failed(const char* what) {
    fprintf(stderr, "library_user: %s: %s\n", what, tt_last_error());
    return 1;
}

static int write_samples(const tt_recording* recording, uint64_t samples, FILE* out) {
    static uint8_t block[2 * BLOCK];
    uint64_t from, i, count;
    for (from = 0; from < samples; from += count) {
        count = samples - from < BLOCK ? samples - from : BLOCK;
        if (tt_read_samples(recording, from, count, TT_CHANNEL_BOTH, block, sizeof block) != TT_OK)
            return failed("tt_read_samples");
        for (i = 0; i < count; i++)
            fprintf(out, "%u\t%u\r\n", (unsigned)block[2 * i], (unsigned)block[2 * i + 1]);
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* missing = "no such recording.rmd";
    tt_recording* recording = NULL;
    uint64_t samples = 0;
    FILE* out;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: library_user RECORDING OUTPUT\n");
        return 2;
    }
    if (strcmp(tt_version(), TRACETEXT_VERSION) != 0) {
        fprintf(stderr, "library_user: library %s, header %s\n", tt_version(), TRACETEXT_VERSION);
        return 1;
    }
    /* A failure comes back across the library's boundary as a status and a message. */
    if (tt_open(missing, NULL, NULL, &recording) != TT_ERROR_OPEN || recording != NULL ||
        strncmp(tt_last_error(), "Unable to open no such recording.rmd (", 38) != 0) {
        fprintf(stderr, "library_user: opening %s: \"%s\"\n", missing, tt_last_error());
        return 1;
    }
    if (tt_open(argv[1], NULL, NULL, &recording) != TT_OK) return failed("tt_open");
    if (tt_sample_count(recording, &samples) != TT_OK) {
        tt_close(recording);
        return failed("tt_sample_count");
    }
    out = fopen(argv[2], "wb");
    if (!out) {
        tt_close(recording);
        perror(argv[2]);
        return 1;
    }
    status = write_samples(recording, samples, out);
    if (fclose(out) != 0) {
        perror(argv[2]);
        status = 1;
    }
    tt_close(recording);
    if (status == 0) printf("tracetext %s, %" PRIu64 " samples\n", tt_version(), samples);
    return status;
}
