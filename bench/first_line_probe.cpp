// Loaded into the real player (LD_PRELOAD) by the start-up row: it stands
// in front of QPlainTextEdit::appendPlainText, the call that puts each
// event-log line into the window's memo, and writes the CLOCK_MONOTONIC
// time at which the first line starting with "[101]" arrives, in seconds,
// to the file named by DRAVIUS_BENCH_FIRST_LINE. Then it passes the line on
// to Qt's own function. Nothing else of the program changes.
//
// Thread: the program's interface thread (the only one that logs).
#include <QPlainTextEdit>
#include <QString>

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Append = void (*)(QPlainTextEdit*, const QString&);

Append realAppend()
{
    static const Append real =
        reinterpret_cast<Append>(dlsym(RTLD_NEXT, "_ZN14QPlainTextEdit15appendPlainTextERK7QString"));
    return real;
}

void stampFirst(const QString& line)
{
    static bool stamped = false;
    if (stamped || !line.startsWith(QStringLiteral("[101]")))
        return;
    stamped = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* path = std::getenv("DRAVIUS_BENCH_FIRST_LINE");
    if (!path)
        return;
    if (FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%.9f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9);
        std::fclose(out);
    }
}

}  // namespace

void QPlainTextEdit::appendPlainText(const QString& text)
{
    stampFirst(text);
    if (const Append real = realAppend())
        real(this, text);
}
