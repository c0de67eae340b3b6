// dravius-bench [ROW...]: the whole benchmark, one table, every figure of
// ours beside its reference measured in the same run. ROW picks rows by
// name (decode, chain, library, player, response, growth); none: all of them.
// Exits 1 when a goal was missed or a row could not be measured.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/rows.h"

using namespace dravius::bench;

int main(int argc, char** argv) {
    const std::map<std::string, void (*)(Context&)> rows = {
        {"decode", decodeRows}, {"chain", chainRows}, {"library", libraryRows},
        {"player", playerRows}, {"response", responseRows}, {"growth", growthRows},
    };
    const char* order[] = {"decode", "chain", "library", "player", "response", "growth"};
    for (int i = 1; i < argc; ++i) {
        if (!rows.count(argv[i])) {
            std::fprintf(stderr, "usage: %s [decode|chain|library|player|response|growth]...\n", argv[0]);
            return 2;
        }
    }
    Table table;
    Media media(std::string(DRAVIUS_BINARY_DIR) + "/bench/media");
    Context ctx{table, media, DRAVIUS_BINARY_DIR};
    for (const char* name : order) {
        bool wanted = argc == 1;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], name) == 0;
        if (wanted) rows.at(name)(ctx);
    }
    std::printf("\n%s\n", table.allMet() ? "every goal met" : "a goal MISSED or a row MISSING (see the verdicts)");
    return table.allMet() ? 0 : 1;
}
