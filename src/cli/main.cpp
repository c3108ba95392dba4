#include "cli/cli.h"

int main(int argc, char** argv) {
    return tracetext::CliMain(argc, argv);
}
