#include "readout_text.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

QString LocaleTimeSeparator()
{
    // Qt names no time separator; the locale's own short time format holds
    // it right after the hours.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    const qsizetype hours = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (hours >= 0) {
        for (qsizetype i = hours; i < format.size(); ++i) {
            const QChar c = format.at(i);
            if (c.isLetter() || c == QLatin1Char('\''))
                continue;
            return QString(c);
        }
    }
    return QStringLiteral(":");
}

QString LocaleDecimalSeparator()
{
    return QLocale::system().decimalPoint();
}

QString FormatClock(double seconds)
{
    // A fraction of a day, as the time display takes it: the reciprocal in
    // extended precision, the product rounded to a double.
    constexpr long double kDayPerSecond = 1.0L / 86400.0L;
    const double day = double(static_cast<long double>(seconds) * kDayPerSecond);
    // Beyond 10^12 seconds (some 31,700 years) no stream lasts: such a
    // number is the library's answer for a length it does not know (all bits
    // set, in seconds), and it also keeps the whole days within 32 bits.
    constexpr double kMaxDays = 1e12 / 86400.0;
    if (!std::isfinite(day) || std::fabs(day) >= kMaxDays)
        return kClockUnknown;
    const int64_t ms = std::llabs(std::llrint(day * 86400000.0)) % 86400000;
    const int hours = int(ms / 3600000);
    const int minutes = int(ms / 60000 % 60);
    const int secs = int(ms / 1000 % 60);
    const QString sep = LocaleTimeSeparator();
    return QString::number(hours) + sep + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) + sep +
           QStringLiteral("%1").arg(secs, 2, 10, QLatin1Char('0'));
}

QString FormatCpuLoad(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // Two significant digits, d1.d2 times 10^x, rounded as printf rounds.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1e", std::fabs(value));
    const char d1 = buf[0], d2 = buf[2];
    const int x = std::atoi(buf + 4);
    const int e = x + 1;  // as 0.d1d2 times 10^e
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const QString sep = LocaleDecimalSeparator();
    if (e < -3 || e > 2) {
        QString text = sign + QChar(d1);
        if (d2 != '0')
            text += sep + QChar(d2);
        return text + QStringLiteral("E") + QString::number(x);
    }
    // Plain notation: the two digits with the separator placed by e.
    QString digits = QString(QChar(d1)) + QChar(d2);
    QString whole, fraction;
    if (e <= 0) {
        whole = QStringLiteral("0");
        fraction = QString(-e, QLatin1Char('0')) + digits;
    } else {
        whole = digits.left(e);
        fraction = digits.mid(e);
        while (whole.size() < e)
            whole += QLatin1Char('0');
    }
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return sign + whole + (fraction.isEmpty() ? QString() : sep + fraction);
}

QString BitrateText(uint32_t fileSize, uint32_t fileSeconds)
{
    const uint32_t bytesPerKbit = 125u * fileSeconds;
    const double rate = std::trunc(double(fileSize) / (double(bytesPerKbit) + 0.5));
    return QString::number(uint64_t(rate)) + QStringLiteral("b");
}
