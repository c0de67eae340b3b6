// The read-outs' texts and the rules that turn slider positions into effect
// parameters, under whatever locale the suite runs in.
#include "player/effect_chain.h"
#include "player/readout_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// `text` written with ':' and '.' as separators, in the locale's own.
QString localised(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char(':'), LocaleTimeSeparator());
    s.replace(QLatin1Char('.'), LocaleDecimalSeparator());
    return s;
}

TEST(Readouts, SeparatorsAreTheLocales)
{
    const QString all = QString::fromLatin1(std::getenv("LC_ALL"));
    if (all.startsWith(QStringLiteral("ru_RU"))) {
        EXPECT_EQ(LocaleDecimalSeparator(), QStringLiteral(","));
    } else if (all == QStringLiteral("C")) {
        EXPECT_EQ(LocaleDecimalSeparator(), QStringLiteral("."));
    }
    EXPECT_EQ(LocaleTimeSeparator(), QStringLiteral(":"));  // both suite locales use ':'
}

TEST(Readouts, ClockShowsTimeOfDay)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00:00"},
        {205, "0:03:25"},
        {3725, "1:02:05"},
        {59.9, "0:00:59"},         // leftover milliseconds are cut off
        {59.9996, "0:01:00"},      // but the millisecond itself is rounded
        {90000, "1:00:00"},        // whole days dropped
        {86399.9996, "0:00:00"},   // rounds up into the next day
        {-1.5, "0:00:01"},         // the sign dropped
        {312.6, "0:05:12"},
        {1e9, "1:46:40"},          // many whole days
        {9.99e11 + 3725, "1:02:05"},  // as long as a stream could last
        {1e12, "-:--:--"},         // beyond any stream
        {double(~uint64_t(0)) / (44100 * 8), "-:--:--"},   // an unknown length, as the library answers it
        {double(~uint64_t(0)) / (384000 * 8), "-:--:--"},  // at the highest rate too
        {4e14, "-:--:--"},
        {-4e14, "-:--:--"},
        {inf, "-:--:--"},
        {-inf, "-:--:--"},
        {std::nan(""), "-:--:--"},
        {1e300, "-:--:--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatClock(c.seconds), localised(c.text)) << c.seconds;
}

TEST(Readouts, CpuLoadHasTwoSignificantDigits)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},           {3.14159, "3.1"},    {12.34, "12"},       {99.7, "1E2"},     {0.00005, "5E-5"},
        {99, "99"},         {99.4, "99"},        {9.96, "10"},        {1, "1"},          {10, "10"},
        {0.3, "0.3"},       {0.05, "0.05"},      {0.0001, "0.0001"},  {0.00012, "0.00012"},
        {0.000099, "9.9E-5"}, {150, "1.5E2"},    {1234, "1.2E3"},     {-3.14, "-3.1"},   {100, "1E2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCpuLoad(c.value), localised(c.text)) << c.value;
}

TEST(EffectRules, BandGainAndReverbMix)
{
    EXPECT_EQ(BandGain(0), 15.0f);
    EXPECT_EQ(BandGain(15), 0.0f);
    EXPECT_EQ(BandGain(30), -15.0f);
    const struct {
        int position;
        double mix;
    } mixes[] = {{0, 0}, {1, -1.0259}, {5, -5.7536}, {10, -13.8629}, {15, -27.7259},
                 {18, -46.0517}, {19, -59.9146}, {20, -96}};
    for (const auto& m : mixes)
        EXPECT_NEAR(ReverbMix(m.position), m.mix, 1e-4) << m.position;
}

}  // namespace
