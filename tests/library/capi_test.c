/* The C interface as a C program meets it: only <tracetext.h> and the shared library. Each
 * recording is written here byte by byte and decoded here by a small decoder of this file's own,
 * and every answer of the library is compared with that decoding: facts, slices of samples and
 * millivolts, the calibration table, envelopes, and every error.
 * Usage: capi_test (in a folder it may write its recordings to) */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* mkfifo, for a named pipe */
#include <sys/stat.h>
#endif
#include <tracetext.h>

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void check(int ok, const char* what, const char* context, int line) {
    if (ok) return;
    ++failures;
    if (failures <= 40) fprintf(stderr, "line %d: %s failed (%s)\n", line, what, context);
}
static const char* context = "";
#define CHECK(condition) check((condition) != 0, #condition, context, __LINE__)
/* A call with its status, and on failure the library's message. */
#define CHECK_STATUS(call, want)                                                                   \
    do {                                                                                           \
        const tt_status got_ = (call);                                                             \
        if (got_ != (want)) {                                                                      \
            check(0, #call " == " #want, context, __LINE__);                                       \
            if (failures <= 40) fprintf(stderr, "  status %d: %s\n", (int)got_, tt_last_error());  \
        }                                                                                          \
    } while (0)

static void* allocate(size_t bytes) {
    void* p = malloc(bytes != 0 ? bytes : 1);
    if (p == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return p;
}

/* ---- Recordings, word by word ---- */

typedef struct {
    unsigned char* data;
    size_t size, room;
} bytes;

static void put_byte(bytes* f, unsigned value) {
    if (f->size == f->room) {
        f->room = f->room != 0 ? 2 * f->room : 4096;
        unsigned char* grown = allocate(f->room);
        if (f->size != 0) memcpy(grown, f->data, f->size);
        free(f->data);
        f->data = grown;
    }
    f->data[f->size++] = (unsigned char)value;
}
static void put_word(bytes* f, unsigned value) {
    put_byte(f, value & 0xFF);
    put_byte(f, (value >> 8) & 0xFF);
}
/* A data word: channel A's sample (never 0) and channel B's. */
static void put_data(bytes* f, unsigned a, unsigned b) {
    put_word(f, a | b << 8);
}
/* A control record starts with a word whose low byte is 0; its high byte may be anything. */
static void put_offset(bytes* f, int channel, int offset) {
    put_word(f, 0x5A00);
    put_word(f, 6);
    put_word(f, channel == 0 ? 2u : 3u);
    put_word(f, 0xBEEF);
    put_word(f, (unsigned)(offset & 0xFFFF));
    put_word(f, 0x0000);
}
static void put_scale(bytes* f, int channel, unsigned long k) {
    put_word(f, 0x0000);
    put_word(f, 5);
    put_word(f, channel == 0 ? 11u : 12u);
    put_word(f, (unsigned)(k & 0xFFFF));
    put_word(f, (unsigned)(k >> 16 & 0xFFFF));
}
/* A record of another type, skipped by its length, whose words may look like data. */
static void put_other(bytes* f, unsigned type, unsigned length) {
    unsigned i;
    put_word(f, 0x0100);
    put_word(f, length);
    put_word(f, type);
    for (i = 3; i < length; ++i)
        put_word(f, i % 2 != 0 ? 0x0101 : 0x0000);
}

/* A small deterministic generator, so that every run writes the same recordings. */
static unsigned long long seed = 88172645463325252ULL;
static unsigned next_random(unsigned below) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (unsigned)(seed % below);
}

static void write_file(const char* name, const bytes* f) {
    FILE* out = fopen(name, "wb");
    if (out == NULL || (f->size != 0 && fwrite(f->data, 1, f->size, out) != f->size) ||
        fclose(out) != 0) {
        fprintf(stderr, "cannot write %s\n", name);
        exit(1);
    }
}

/* ---- The decoding this test trusts ---- */

/* A calibration as a record gives it: the offset and the scale's 32-bit value k (k / 32 mV). */
typedef struct {
    int offset;
    unsigned long k;
} calibration;
static const calibration defaults = {128, 32000};

typedef struct {
    uint64_t samples;
    uint8_t* raw[2];
    calibration* in_force[2]; /* each sample's calibration */
    tt_facts facts;
} decoding;

typedef struct {
    const bytes* f;
    uint64_t at, words;
    int ok;
} word_reader;

/* The next word; past the end 0, and the record it belongs to is cut short. */
static unsigned next_word(word_reader* r) {
    unsigned value;
    if (r->at >= r->words) {
        r->ok = 0;
        return 0;
    }
    value = r->f->data[2 * r->at] | (unsigned)r->f->data[2 * r->at + 1] << 8;
    ++r->at;
    return value;
}

static void decode_record(word_reader* r, calibration now[2], tt_facts* facts) {
    const unsigned length = next_word(r), type = next_word(r);
    unsigned i;
    r->ok = 1;
    if (type == 2 || type == 3) {
        unsigned offset;
        next_word(r);
        offset = next_word(r);
        next_word(r);
        now[type - 2].offset = offset >= 32768 ? (int)offset - 65536 : (int)offset;
        ++*(type == 2 ? &facts->offset_a : &facts->offset_b);
    } else if (type == 11 || type == 12) {
        const unsigned long low = next_word(r), high = next_word(r);
        now[type - 11].k = high << 16 | low;
        ++*(type == 11 ? &facts->scale_a : &facts->scale_b);
    } else {
        for (i = 3; i < length; ++i)
            next_word(r);
        ++facts->skipped;
    }
    if (!r->ok) facts->cut_short = 1;
}

static void decode(const bytes* f, decoding* d) {
    word_reader r;
    calibration now[2];
    int c;
    r.f = f;
    r.at = 0;
    r.words = f->size / 2;
    r.ok = 1;
    now[0] = now[1] = defaults;
    memset(d, 0, sizeof *d);
    d->facts.bytes = f->size;
    d->facts.words = f->size / 2;
    d->facts.odd_byte = f->size % 2 != 0;
    for (c = 0; c < 2; ++c) {
        d->raw[c] = allocate((size_t)r.words);
        d->in_force[c] = allocate((size_t)r.words * sizeof(calibration));
    }
    while (r.at < r.words) {
        const unsigned w = next_word(&r);
        if ((w & 0xFF) == 0) {
            decode_record(&r, now, &d->facts);
            continue;
        }
        for (c = 0; c < 2; ++c) {
            d->raw[c][d->samples] = (uint8_t)(c == 0 ? w & 0xFF : w >> 8);
            d->in_force[c][d->samples] = now[c];
        }
        ++d->samples;
    }
    d->facts.samples = d->samples;
}

static void release(decoding* d) {
    int c;
    for (c = 0; c < 2; ++c) {
        free(d->raw[c]);
        free(d->in_force[c]);
    }
}

/* The millivolts the converter writes for sample s: (s - offset) * k / 32 to the nearest
 * thousandth (ties to even), then fifteen significant digits (halves away from zero), and the
 * double nearest to that decimal, which one division of two exact integers gives. */
static double millivolts(int s, calibration c) {
    const int64_t x = (int64_t)(s - c.offset) * (int64_t)c.k * 125; /* quarter thousandths */
    int64_t q = x / 4, r = x % 4;
    uint64_t m;
    double value;
    if (r < 0) {
        q -= 1;
        r += 4;
    }
    if (r > 2 || (r == 2 && (q & 1) != 0)) q += 1;
    m = (uint64_t)(q < 0 ? -q : q);
    if (m >= 1000000000000000ULL) m = (m + 5) / 10 * 10;
    value = (double)m / 1000.0;
    return q < 0 ? -value : value;
}

static int same_calibration(calibration a, calibration b) {
    return a.offset == b.offset && a.k == b.k;
}

/* ---- Checks against the decoding ---- */

static int same_double(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}
/* Not isnan, whose mingw-w64 macro converts to float on the way. */
static int not_a_number(double x) {
    return x != x;
}

static void check_facts(const tt_recording* r, const decoding* d) {
    tt_facts facts;
    uint64_t samples = 0;
    memset(&facts, 0xA5, sizeof facts);
    CHECK_STATUS(tt_get_facts(r, &facts), TT_OK);
    CHECK(facts.bytes == d->facts.bytes);
    CHECK(facts.words == d->facts.words);
    CHECK(facts.odd_byte == d->facts.odd_byte);
    CHECK(facts.samples == d->facts.samples);
    CHECK(facts.offset_a == d->facts.offset_a);
    CHECK(facts.offset_b == d->facts.offset_b);
    CHECK(facts.scale_a == d->facts.scale_a);
    CHECK(facts.scale_b == d->facts.scale_b);
    CHECK(facts.skipped == d->facts.skipped);
    CHECK(facts.cut_short == d->facts.cut_short);
    CHECK_STATUS(tt_sample_count(r, &samples), TT_OK);
    CHECK(samples == d->samples);
}

static const tt_channel channels[] = {TT_CHANNEL_A, TT_CHANNEL_B, TT_CHANNEL_BOTH};

/* [from, from + count) of every channel, in samples and millivolts, into buffers of exactly
 * the room they need. */
static void check_slice(const tt_recording* r, const decoding* d, uint64_t from, uint64_t count) {
    size_t k;
    uint8_t* raw = allocate((size_t)(2 * count));
    double* mv = allocate((size_t)(2 * count) * sizeof(double));
    for (k = 0; k < 3; ++k) {
        const tt_channel channel = channels[k];
        const uint64_t values = channel == TT_CHANNEL_BOTH ? 2 * count : count;
        uint64_t i;
        int raw_same = 1, mv_same = 1;
        CHECK_STATUS(tt_read_samples(r, from, count, channel, raw, values), TT_OK);
        CHECK_STATUS(tt_read_millivolts(r, from, count, channel, mv, values), TT_OK);
        for (i = 0; i < values; ++i) {
            const int c = channel == TT_CHANNEL_BOTH ? (int)(i % 2) : (int)channel;
            const uint64_t s = from + (channel == TT_CHANNEL_BOTH ? i / 2 : i);
            raw_same &= raw[i] == d->raw[c][s];
            mv_same &= same_double(mv[i], millivolts(d->raw[c][s], d->in_force[c][s]));
        }
        CHECK(raw_same);
        CHECK(mv_same);
    }
    free(raw);
    free(mv);
}

/* The envelope of [from, from + count) at columns: column c takes the samples from
 * floor(c * count / columns) to floor((c + 1) * count / columns), NaN where that is none. */
static void check_envelope(const tt_recording* r, const decoding* d, uint64_t from, uint64_t count,
                           uint32_t columns, tt_channel channel, tt_unit unit) {
    const uint64_t per_column = channel == TT_CHANNEL_BOTH ? 2 : 1;
    const uint64_t room = columns * per_column;
    double* low = allocate((size_t)room * sizeof(double));
    double* high = allocate((size_t)room * sizeof(double));
    uint32_t column;
    int same = 1;
    CHECK_STATUS(tt_envelope(r, from, count, columns, channel, unit, low, high, room), TT_OK);
    for (column = 0; column < columns; ++column) {
        const uint64_t begin = from + column * count / columns;
        const uint64_t end = from + (column + 1) * count / columns;
        uint64_t k;
        for (k = 0; k < per_column; ++k) {
            const int c = channel == TT_CHANNEL_BOTH ? (int)k : (int)channel;
            const uint64_t at = column * per_column + k;
            double least = INFINITY, greatest = -INFINITY;
            uint64_t s;
            for (s = begin; s < end; ++s) {
                const double v = unit == TT_UNIT_SAMPLES
                                     ? d->raw[c][s]
                                     : millivolts(d->raw[c][s], d->in_force[c][s]);
                least = v < least ? v : least;
                greatest = v > greatest ? v : greatest;
            }
            if (begin == end)
                same &= not_a_number(low[at]) && not_a_number(high[at]);
            else
                same &= same_double(low[at], least) && same_double(high[at], greatest);
        }
    }
    CHECK(same);
    free(low);
    free(high);
}

/* The calibration table of each channel: the calibration at sample 0, then one entry at each
 * sample whose calibration is not the one before; read whole, one by one and three at a time. */
static void check_calibrations(const tt_recording* r, const decoding* d) {
    int c;
    for (c = 0; c < 2; ++c) {
        const tt_channel channel = c == 0 ? TT_CHANNEL_A : TT_CHANNEL_B;
        uint64_t expected = 1, count = 0, s, i, n = 0;
        tt_calibration* want;
        tt_calibration* got;
        for (s = 1; s < d->samples; ++s)
            expected += !same_calibration(d->in_force[c][s], d->in_force[c][s - 1]);
        CHECK_STATUS(tt_calibration_count(r, channel, &count), TT_OK);
        CHECK(count == expected);
        if (count != expected) continue;
        want = allocate((size_t)expected * sizeof *want);
        got = allocate((size_t)expected * sizeof *got);
        for (s = 0; s < (d->samples != 0 ? d->samples : 1); ++s) {
            const calibration now = d->samples != 0 ? d->in_force[c][s] : defaults;
            if (s != 0 && same_calibration(now, d->in_force[c][s - 1])) continue;
            want[n].sample = s;
            want[n].offset = now.offset;
            want[n].scale_mv = (double)now.k / 32.0;
            ++n;
        }
        CHECK_STATUS(tt_get_calibrations(r, channel, 0, count, got), TT_OK);
        for (i = 0; i < count; ++i)
            CHECK(got[i].sample == want[i].sample && got[i].offset == want[i].offset &&
                  same_double(got[i].scale_mv, want[i].scale_mv));
        for (i = 0; i < count; ++i) {
            tt_calibration one;
            CHECK_STATUS(tt_get_calibrations(r, channel, i, 1, &one), TT_OK);
            CHECK(one.sample == want[i].sample && one.offset == want[i].offset &&
                  same_double(one.scale_mv, want[i].scale_mv));
        }
        for (i = 0; i + 3 <= count; i += 3) {
            CHECK_STATUS(tt_get_calibrations(r, channel, i, 3, got), TT_OK);
            CHECK(got[0].sample == want[i].sample && got[2].sample == want[i + 2].sample &&
                  got[1].offset == want[i + 1].offset);
        }
        CHECK_STATUS(tt_get_calibrations(r, channel, count, 0, got), TT_OK);
        free(want);
        free(got);
    }
}

/* Edges where reading starts anew: 0, the blocks of 8192 samples and their groups of 16, within
 * a group's last block, the end; every range between two of them is read. */
static size_t edges_of(uint64_t samples, uint64_t* edges) {
    static const uint64_t marks[] = {0,      1,      8191,   8192,   8193,   16383, 16385,
                                     122980, 131071, 131072, 131073, 139265, 139400};
    size_t n = 0, i;
    for (i = 0; i < sizeof marks / sizeof marks[0]; ++i)
        if (marks[i] < samples) edges[n++] = marks[i];
    if (samples >= 2) edges[n++] = samples - 1;
    edges[n++] = samples;
    return n;
}

/* Checks every call on the recording f written as name; gives the facts of its decoding. */
static tt_facts check_recording(const char* name, const bytes* f) {
    tt_recording* r = NULL;
    tt_facts facts;
    decoding d;
    uint64_t edges[20];
    size_t n, i, j;
    context = name;
    write_file(name, f);
    decode(f, &d);
    facts = d.facts;
    CHECK_STATUS(tt_open(name, NULL, NULL, &r), TT_OK);
    if (r == NULL) {
        release(&d);
        return facts;
    }
    check_facts(r, &d);
    check_calibrations(r, &d);
    n = edges_of(d.samples, edges);
    for (i = 0; i < n; ++i)
        for (j = i; j < n; ++j) {
            const uint64_t from = edges[i], count = edges[j] - edges[i];
            check_slice(r, &d, from, count);
            check_envelope(r, &d, from, count, 1, TT_CHANNEL_BOTH, TT_UNIT_MILLIVOLTS);
            check_envelope(r, &d, from, count, 3, TT_CHANNEL_BOTH, TT_UNIT_SAMPLES);
            check_envelope(r, &d, from, count, 37, TT_CHANNEL_BOTH, TT_UNIT_MILLIVOLTS);
            /* More columns than samples: the columns with none are NaN. */
            if (count < 40)
                check_envelope(r, &d, from, count, (uint32_t)count + 3, TT_CHANNEL_A,
                               TT_UNIT_MILLIVOLTS);
        }
    check_envelope(r, &d, 0, d.samples, 1000, TT_CHANNEL_A, TT_UNIT_SAMPLES);
    check_envelope(r, &d, 0, d.samples, 1000, TT_CHANNEL_B, TT_UNIT_MILLIVOLTS);
    CHECK_STATUS(tt_close(r), TT_OK);
    release(&d);
    return facts;
}

/* ---- The recordings ---- */

/* A ramp from least over the whole recording with a little noise, so that the extremes of any
 * span lie at its edges and each block's differ from its neighbours'. */
static unsigned ramp(unsigned i, unsigned length, unsigned least, int down) {
    const unsigned rise = (unsigned)((uint64_t)i * (252 - least) / length);
    return least + (down ? 252 - least - rise : rise) + next_random(3);
}

/* Data words only, past one group of 16 blocks: the default calibration throughout. */
static void data_only(bytes* f) {
    unsigned i;
    for (i = 0; i < 8192 * 17 + 5; ++i)
        put_data(f, ramp(i, 8192 * 17 + 5, 1, 0), ramp(i, 8192 * 17 + 5, 0, 1));
}

static const calibration extremes[] = {
    {-32768, 0xFFFFFFFFUL}, {32767, 0xFFFFFFFFUL}, {-32768, 0}, {32767, 1}, {0, 1}, {128, 32000}};

/* Records of every kind among the data, with extreme offsets and scales, changes right at and
 * right before block edges, records that change nothing or change and change back before a
 * sample, skipped records whose words look like data, and an odd last byte. */
static void records(bytes* f) {
    unsigned s;
    int offset_a = defaults.offset;
    put_scale(f, 1, 0xFFFFFFFFUL); /* before sample 0: the table starts with it */
    put_offset(f, 1, -32768);
    for (s = 0; s < 8192 * 17 + 300; ++s) {
        const unsigned pick = next_random(100);
        if (s == 8191 || s == 8192 || s == 8192 * 16) {
            put_scale(f, 0, 1 + next_random(0xFFFF));
        } else if (s == 9000) {
            put_offset(f, 0, offset_a + 1); /* and back before any sample: no change */
            put_offset(f, 0, offset_a);
        } else if (pick == 0) {
            const calibration c = extremes[next_random(6)];
            const int channel = (int)next_random(2);
            put_offset(f, channel, c.offset);
            put_scale(f, channel, c.k);
            if (channel == 0) offset_a = c.offset;
        } else if (pick == 1) {
            static const unsigned others[] = {0, 1, 4, 7, 10, 13, 99, 0xFFFF};
            put_other(f, others[next_random(8)], next_random(9)); /* lengths below 3 too */
        } else if (pick == 2) {
            put_offset(f, 1, -32768); /* often the value in force already */
        }
        put_data(f, ramp(s, 8192 * 17 + 300, 1, 1), ramp(s, 8192 * 17 + 300, 0, 0));
    }
    put_byte(f, 0x42);
}

/* A scale record cut short by the end of the data, after an odd byte's worth of its value. */
static void cut_short(bytes* f) {
    put_data(f, 0x80, 0x80);
    put_offset(f, 0, 32767);
    put_data(f, 0xFF, 0x00);
    put_data(f, 0x01, 0xFF);
    put_word(f, 0x0000);
    put_word(f, 5);
    put_word(f, 11);
    put_byte(f, 0x34);
}

/* Control records and nothing else: no sample at all. */
static void records_only(bytes* f) {
    put_offset(f, 0, -32768);
    put_scale(f, 1, 0);
    put_other(f, 7, 4);
}

/* ---- Exact values the converter writes ---- */

static void check_millivolt_cases(void) {
    /* Sample, offset, k, and the number the converter's text writes for them. */
    static const struct {
        int sample, offset;
        unsigned long k;
        double text;
    } cases[] = {
        {1, -32768, 0xFFFFFFFFUL, 4398180727807.97},
        {255, -32768, 0xFFFFFFFFUL, 4432272030712.03},
        {0, -32768, 0xFFFFFFFFUL, 4398046510080},
        {1, 32767, 0xFFFFFFFFUL, -4397778074624.06},
        {255, 32767, 0xFFFFFFFFUL, -4363686771720},
        {0, 32767, 0xFFFFFFFFUL, -4397912292352.03},
        {200, -32768, 0, 0},
        {1, 0, 1, 0.031}, /* 0.03125: a tie, to even */
        {2, 0, 1, 0.062},
        {127, 0, 1, 3.969},
        {255, 0, 1, 7.969},
        {1, 255, 3, -23.812},
        {0, 255, 3, -23.906},
        {254, 255, 3, -0.094},
        {1, 128, 32000, -127000},
        {0, 128, 32000, -128000},
        {255, -32768, 1, 1031.969},
        {1, 32767, 7, -7167.562},
    };
    size_t i;
    context = "millivolt cases";
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const calibration c = {cases[i].offset, cases[i].k};
        CHECK(same_double(millivolts(cases[i].sample, c), cases[i].text));
    }
}

/* The hand-counted facts of the small recordings, so that the decoder here is checked too. */
static void check_small_facts(void) {
    bytes f = {NULL, 0, 0};
    decoding d;
    context = "cut short";
    cut_short(&f);
    decode(&f, &d);
    CHECK(d.samples == 3 && d.facts.cut_short == 1 && d.facts.odd_byte == 1);
    CHECK(d.facts.offset_a == 1 && d.facts.scale_a == 1 && d.facts.skipped == 0);
    CHECK(d.raw[0][1] == 0xFF && d.raw[1][2] == 0xFF);
    CHECK(same_double(millivolts(d.raw[0][1], d.in_force[0][1]), -32512000.0));
    release(&d);
    free(f.data);
}

/* ---- Errors ---- */

static int progress_calls, progress_ordered;
static uint64_t progress_done, progress_total;
static int count_progress(void* stop, uint64_t done, uint64_t total) {
    progress_ordered &= done >= progress_done && done <= total;
    progress_done = done;
    progress_total = total;
    ++progress_calls;
    return stop != NULL;
}

static void check_open_failures(void) {
    tt_recording* r = (tt_recording*)&r;
    char want[200];
    const char* message;
#if defined(_WIN32)
    size_t prefix;
#endif
    context = "open failures";
    remove("capi_missing.rmd");
    CHECK_STATUS(tt_open("capi_missing.rmd", NULL, NULL, &r), TT_ERROR_OPEN);
    CHECK(r == NULL);
    CHECK(tt_last_errno() == ENOENT);
    message = tt_last_error();
#if defined(_WIN32)
    /* The reason in the system's own words. */
    strcpy(want, "Unable to open capi_missing.rmd (");
    prefix = strlen(want);
    CHECK(strncmp(message, want, prefix) == 0 && strlen(message) > prefix + 1 &&
          message[strlen(message) - 1] == ')');
#else
    strcpy(want, "Unable to open capi_missing.rmd (No such file or directory)");
    CHECK(strcmp(message, want) == 0);
#endif
    CHECK_STATUS(tt_open(".", NULL, NULL, &r), TT_ERROR_OPEN);
    CHECK(r == NULL);
    CHECK(strcmp(tt_last_error(), "Unable to open . (Is a directory)") == 0);
    CHECK_STATUS(tt_open(NULL, NULL, NULL, &r), TT_ERROR_ARGUMENT);
    CHECK(r == NULL && tt_last_error()[0] != '\0');
    CHECK_STATUS(tt_open("capi_records.rmd", NULL, NULL, NULL), TT_ERROR_ARGUMENT);
}

/* What cannot be read in place: a pipe, which would block the open, and a device. */
static void check_not_files(void) {
    tt_recording* r = NULL;
    context = "not files";
#if defined(_WIN32)
    CHECK_STATUS(tt_open("NUL", NULL, NULL, &r), TT_ERROR_OPEN);
    CHECK(r == NULL && strncmp(tt_last_error(), "Unable to open NUL (", 20) == 0);
#else
    remove("capi_pipe");
    CHECK(mkfifo("capi_pipe", 0600) == 0);
    CHECK_STATUS(tt_open("capi_pipe", NULL, NULL, &r), TT_ERROR_OPEN);
    CHECK(r == NULL && strcmp(tt_last_error(), "Unable to open capi_pipe (Illegal seek)") == 0);
    remove("capi_pipe");
    CHECK_STATUS(tt_open("/dev/null", NULL, NULL, &r), TT_ERROR_OPEN);
    CHECK(r == NULL);
#endif
}

static void check_progress(void) {
    tt_recording* r = NULL;
    int stop = 1;
    context = "progress";
    progress_calls = 0;
    progress_ordered = 1;
    progress_done = 0;
    CHECK_STATUS(tt_open("capi_records.rmd", count_progress, NULL, &r), TT_OK);
    CHECK(progress_calls >= 1 && progress_ordered);
    CHECK(progress_done == progress_total && progress_total > 200000);
    CHECK_STATUS(tt_close(r), TT_OK);
    r = NULL;
    CHECK_STATUS(tt_open("capi_records.rmd", count_progress, &stop, &r), TT_ERROR_CANCELLED);
    CHECK(r == NULL && tt_last_error()[0] != '\0');
}

/* Every call that takes a handle, with the handle given. */
static void check_refused_handle(const tt_recording* r) {
    tt_facts facts;
    uint64_t n = 0;
    uint8_t raw[4];
    double low[4], high[4];
    tt_calibration entry;
    CHECK_STATUS(tt_get_facts(r, &facts), TT_ERROR_HANDLE);
    CHECK(strlen(tt_last_error()) > 0);
    CHECK_STATUS(tt_sample_count(r, &n), TT_ERROR_HANDLE);
    CHECK_STATUS(tt_read_samples(r, 0, 1, TT_CHANNEL_A, raw, 4), TT_ERROR_HANDLE);
    CHECK_STATUS(tt_read_millivolts(r, 0, 1, TT_CHANNEL_A, low, 4), TT_ERROR_HANDLE);
    CHECK_STATUS(tt_calibration_count(r, TT_CHANNEL_A, &n), TT_ERROR_HANDLE);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_A, 0, 1, &entry), TT_ERROR_HANDLE);
    CHECK_STATUS(tt_envelope(r, 0, 1, 1, TT_CHANNEL_A, TT_UNIT_SAMPLES, low, high, 4),
                 TT_ERROR_HANDLE);
    CHECK_STATUS(tt_export(r, "capi_export.txt", NULL, 0, 1, NULL, NULL, NULL), TT_ERROR_HANDLE);
}

static void check_handles(void) {
    tt_recording* r = NULL;
    tt_recording* other = NULL;
    int not_a_handle = 7;
    context = "handles";
    check_refused_handle(NULL);
    check_refused_handle((const tt_recording*)&not_a_handle);
    CHECK_STATUS(tt_close(NULL), TT_OK);
    CHECK_STATUS(tt_open("capi_records.rmd", NULL, NULL, &r), TT_OK);
    CHECK_STATUS(tt_open("capi_records.rmd", NULL, NULL, &other), TT_OK);
    CHECK(r != NULL && other != NULL && r != other);
    CHECK_STATUS(tt_close(r), TT_OK);
    /* The pointer kept after closing: refused, not followed. */
    check_refused_handle(r);
    CHECK_STATUS(tt_close(r), TT_ERROR_HANDLE);
    /* The other handle of the same file is untouched. */
    CHECK_STATUS(tt_sample_count(other, &(uint64_t){0}), TT_OK);
    CHECK_STATUS(tt_close(other), TT_OK);
}

/* Ranges, room, channels, units and pointers, each refused with its own status. */
static void check_arguments(void) {
    tt_recording* r = NULL;
    uint64_t n = 0;
    uint8_t raw[8];
    double mv[8], low[8], high[8];
    tt_calibration entries[8];
    context = "arguments";
    CHECK_STATUS(tt_open("capi_cut_short.rmd", NULL, NULL, &r), TT_OK);
    if (r == NULL) return;
    /* Three samples. */
    CHECK_STATUS(tt_read_samples(r, 0, 3, TT_CHANNEL_BOTH, raw, 6), TT_OK);
    CHECK_STATUS(tt_read_samples(r, 3, 0, TT_CHANNEL_A, raw, 0), TT_OK);
    CHECK_STATUS(tt_read_samples(r, 3, 0, TT_CHANNEL_A, NULL, 0), TT_OK);
    CHECK_STATUS(tt_read_samples(r, 2, 2, TT_CHANNEL_A, raw, 8), TT_ERROR_RANGE);
    CHECK(strlen(tt_last_error()) > 0);
    CHECK_STATUS(tt_read_samples(r, 4, 0, TT_CHANNEL_A, raw, 8), TT_ERROR_RANGE);
    CHECK_STATUS(tt_read_samples(r, 1, UINT64_MAX, TT_CHANNEL_A, raw, 8), TT_ERROR_RANGE);
    CHECK_STATUS(tt_read_samples(r, UINT64_MAX, 2, TT_CHANNEL_BOTH, raw, 8), TT_ERROR_RANGE);
    CHECK_STATUS(tt_read_millivolts(r, 0, 4, TT_CHANNEL_B, mv, 8), TT_ERROR_RANGE);
    CHECK_STATUS(tt_envelope(r, 3, 1, 1, TT_CHANNEL_A, TT_UNIT_SAMPLES, low, high, 8),
                 TT_ERROR_RANGE);
    /* Room for one value too few: both channels need two a sample. */
    CHECK_STATUS(tt_read_samples(r, 0, 3, TT_CHANNEL_A, raw, 2), TT_ERROR_BUFFER);
    CHECK(strlen(tt_last_error()) > 0);
    CHECK_STATUS(tt_read_samples(r, 0, 3, TT_CHANNEL_BOTH, raw, 5), TT_ERROR_BUFFER);
    CHECK_STATUS(tt_read_millivolts(r, 0, 3, TT_CHANNEL_BOTH, mv, 5), TT_ERROR_BUFFER);
    CHECK_STATUS(tt_envelope(r, 0, 3, 4, TT_CHANNEL_BOTH, TT_UNIT_MILLIVOLTS, low, high, 7),
                 TT_ERROR_BUFFER);
    CHECK_STATUS(tt_envelope(r, 0, 3, 4, TT_CHANNEL_B, TT_UNIT_MILLIVOLTS, low, high, 3),
                 TT_ERROR_BUFFER);
    /* Channels and units that do not exist. */
    CHECK_STATUS(tt_read_samples(r, 0, 1, (tt_channel)3, raw, 8), TT_ERROR_ARGUMENT);
    CHECK(strlen(tt_last_error()) > 0);
    CHECK_STATUS(tt_read_millivolts(r, 0, 1, (tt_channel)-1, mv, 8), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_envelope(r, 0, 3, 1, (tt_channel)7, TT_UNIT_SAMPLES, low, high, 8),
                 TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_envelope(r, 0, 3, 1, TT_CHANNEL_A, (tt_unit)2, low, high, 8),
                 TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_envelope(r, 0, 3, 0, TT_CHANNEL_A, TT_UNIT_SAMPLES, low, high, 8),
                 TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_calibration_count(r, TT_CHANNEL_BOTH, &n), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_BOTH, 0, 1, entries), TT_ERROR_ARGUMENT);
    /* Null pointers where something is to be written. */
    CHECK_STATUS(tt_get_facts(r, NULL), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_sample_count(r, NULL), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_read_samples(r, 0, 1, TT_CHANNEL_A, NULL, 8), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_read_millivolts(r, 0, 1, TT_CHANNEL_A, NULL, 8), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_envelope(r, 0, 3, 1, TT_CHANNEL_A, TT_UNIT_SAMPLES, NULL, high, 8),
                 TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_envelope(r, 0, 3, 1, TT_CHANNEL_A, TT_UNIT_SAMPLES, low, NULL, 8),
                 TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_calibration_count(r, TT_CHANNEL_A, NULL), TT_ERROR_ARGUMENT);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_A, 0, 1, NULL), TT_ERROR_ARGUMENT);
    /* The table's entries: channel A has two (the defaults, then offset 32767 at sample 1). */
    CHECK_STATUS(tt_calibration_count(r, TT_CHANNEL_A, &n), TT_OK);
    CHECK(n == 2);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_A, 1, 2, entries), TT_ERROR_RANGE);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_A, 3, 0, entries), TT_ERROR_RANGE);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_A, 1, UINT64_MAX, entries), TT_ERROR_RANGE);
    CHECK_STATUS(tt_get_calibrations(r, TT_CHANNEL_A, 1, 1, entries), TT_OK);
    CHECK(entries[0].sample == 1 && entries[0].offset == 32767 && entries[0].scale_mv == 1000.0);
    /* A failed call leaves the handle as it was. */
    CHECK_STATUS(tt_read_samples(r, 0, 3, TT_CHANNEL_A, raw, 3), TT_OK);
    CHECK(raw[0] == 0x80 && raw[1] == 0xFF && raw[2] == 0x01);
    CHECK_STATUS(tt_close(r), TT_OK);
}

/* A name outside ASCII, given in UTF-8. */
static void check_utf8_name(void) {
    static const char name[] = "capi_\xc3\xa9t\xc3\xa9.rmd";
    tt_recording* r = NULL;
    uint64_t n = 0;
    FILE* out;
    context = "UTF-8 name";
#if defined(_WIN32)
    out = _wfopen(L"capi_\u00e9t\u00e9.rmd", L"wb");
#else
    out = fopen(name, "wb");
#endif
    CHECK(out != NULL);
    if (out == NULL) return;
    fputc(0x81, out);
    fputc(0x7F, out);
    fclose(out);
    CHECK_STATUS(tt_open(name, NULL, NULL, &r), TT_OK);
    CHECK_STATUS(tt_sample_count(r, &n), TT_OK);
    CHECK(n == 1);
    CHECK_STATUS(tt_close(r), TT_OK);
}

/* A recording that grows after open reads as it was; one cut shorter fails where its samples
 * are gone, rather than leaving the buffer as it was. */
static void check_changed_file(void) {
    static const char name[] = "capi_changed.rmd";
    bytes f = {NULL, 0, 0}, start = {NULL, 0, 0};
    tt_recording* r = NULL;
    uint64_t n = 0;
    uint8_t raw[32];
    double low[2], high[2];
    unsigned i;
    FILE* out;
    context = "changed after open";
    for (i = 0; i < 20000; ++i)
        put_data(&f, 1 + i % 255, i % 256);
    write_file(name, &f);
    CHECK_STATUS(tt_open(name, NULL, NULL, &r), TT_OK);
    if (r == NULL) return;
    out = fopen(name, "ab");
    CHECK(out != NULL && fwrite(f.data, 1, 100, out) == 100 && fclose(out) == 0);
    CHECK_STATUS(tt_sample_count(r, &n), TT_OK);
    CHECK(n == 20000);
    CHECK_STATUS(tt_read_samples(r, 19990, 10, TT_CHANNEL_A, raw, 10), TT_OK);
    CHECK(raw[9] == 1 + 19999 % 255);
    CHECK_STATUS(tt_read_samples(r, 19990, 11, TT_CHANNEL_A, raw, 11), TT_ERROR_RANGE);
    for (i = 0; i < 2000; ++i)
        put_byte(&start, f.data[i]);
    write_file(name, &start);
    CHECK_STATUS(tt_read_samples(r, 0, 10, TT_CHANNEL_A, raw, 10), TT_OK);
    CHECK(raw[9] == 10);
    CHECK_STATUS(tt_read_samples(r, 19990, 10, TT_CHANNEL_A, raw, 10), TT_ERROR_READ);
    CHECK(strncmp(tt_last_error(), name, strlen(name)) == 0);
    CHECK_STATUS(tt_read_samples(r, 990, 20, TT_CHANNEL_A, raw, 20), TT_ERROR_READ);
    CHECK_STATUS(tt_envelope(r, 0, 20000, 1, TT_CHANNEL_A, TT_UNIT_SAMPLES, low, high, 2),
                 TT_ERROR_READ);
    CHECK_STATUS(tt_close(r), TT_OK);
    free(f.data);
    free(start.data);
}

int main(void) {
    static const struct {
        const char* name;
        void (*make)(bytes*);
    } recordings[] = {{"capi_data_only.rmd", data_only},
                      {"capi_records.rmd", records},
                      {"capi_cut_short.rmd", cut_short},
                      {"capi_records_only.rmd", records_only},
                      {"capi_empty.rmd", NULL}};
    size_t i;
    CHECK(strcmp(tt_version(), TRACETEXT_VERSION) == 0);
    check_millivolt_cases();
    check_small_facts();
    for (i = 0; i < sizeof recordings / sizeof recordings[0]; ++i) {
        bytes f = {NULL, 0, 0};
        tt_facts facts;
        if (recordings[i].make != NULL) recordings[i].make(&f);
        facts = check_recording(recordings[i].name, &f);
        free(f.data);
        /* The records' recording has every kind of record, and many. */
        context = recordings[i].name;
        if (recordings[i].make == records)
            CHECK(facts.offset_a > 50 && facts.offset_b > 50 && facts.scale_a > 50 &&
                  facts.scale_b > 50 && facts.skipped > 50 && facts.odd_byte == 1 &&
                  facts.cut_short == 0);
    }
    {
        bytes f = {NULL, 0, 0};
        put_byte(&f, 0x01); /* one byte: no word, an odd byte */
        check_recording("capi_one_byte.rmd", &f);
        free(f.data);
    }
    check_open_failures();
    check_not_files();
    check_progress();
    check_handles();
    check_arguments();
    check_utf8_name();
    check_changed_file();
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("capi: every check passed\n");
    return 0;
}
