// The texts of the window's number read-outs, with the separators of the
// system's locale. Interface thread.
#pragma once

#include <QString>

#include <cstdint>

// Seconds as "h:mm:ss" of a day: rounded to the millisecond, the sign and
// whole days dropped, leftover milliseconds cut off; ':' is the locale's
// time separator. Never fails: a value that is not a number, infinite, or of
// 10^12 seconds or more (a radio stream's unknown length: all bits set, in
// seconds) shows as kClockUnknown.
QString FormatClock(double seconds);
inline const QString kClockUnknown = QStringLiteral("-:--:--");

// The CPU load as the general number format with two significant digits:
// plain notation from 0.0001 up to 99 (trailing zeros and a bare separator
// dropped), else "d.dE-x" style (99.7 is "1E2", 0.00005 is "5E-5"); 0 is
// "0". The decimal separator is the locale's.
QString FormatCpuLoad(double value);

// The locale's separators, as the read-outs use them.
QString LocaleTimeSeparator();
QString LocaleDecimalSeparator();

// The bitrate read-out: the average kilobits per second at 125 bytes to the
// kilobit, "128b" for 5,000,000 bytes over 312 s. The divisor is
// 125 * seconds (in 32 bits) plus 0.5, so a file under a second shows twice
// its size.
QString BitrateText(uint32_t fileSize, uint32_t fileSeconds);
