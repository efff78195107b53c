// Writes BLOCKS blocks of numbered 8-byte lines, alternating between standard
// output and standard error, then exits with CODE: "chatter BLOCKS CODE".
// Used to show that a reader of both streams through one pipe neither blocks
// nor loses anything when a child writes far more than a pipe buffer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system.h"

int main(int argc, char** argv) {
    if (argc != 3) return 100;
    const int blocks = std::atoi(argv[1]);
    for (int b = 0; b < blocks; ++b) {
        for (const char stream : {'o', 'e'}) {
            std::string block;
            for (int i = 0; i < 1024; ++i) {
                char line[16];
                std::snprintf(line, sizeof line, "%c%06d\n", stream, (b * 1024 + i) % 1000000);
                block += line;
            }
            if (stream == 'o') writeStdout(block);
            else writeStderr(block);
        }
    }
    return std::atoi(argv[2]);
}
