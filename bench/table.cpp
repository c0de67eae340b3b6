/*
 * Judges benchmark lines as they are added and prints them as aligned columns. One ratio function
 * feeds both the printed ratio and the verdict, so the two cannot disagree. NaN stands for a
 * figure that does not exist and a negative one for a measurement that failed; both pass through
 * the helpers as ordinary doubles.
 */
#include "bench/table.h"

#include <cstdio>

namespace dravius::bench {
namespace {

// Keeps about three digits: 123.4 prints as 123, 12.34 as 12.3, 1.234 as 1.23 and 0.1234 as 0.123.
std::string figure(double v, const std::string& unit) {
    if (std::isnan(v)) return "-";
    if (v < 0) return "failed";
    char b[64];
    const double a = std::fabs(v);
    std::snprintf(b, sizeof b, a >= 100 ? "%.0f %s" : a >= 10 ? "%.1f %s" : a >= 1 ? "%.2f %s" : "%.3f %s", v,
                  unit.c_str());
    return b;
}

// With ours 2 and a reference of 10 this gives 0.2, or 5 when inverse. NaN means no ratio, which
// also covers a zero divisor.
double ratioOf(const Line& l) {
    if (l.refName.empty() || std::isnan(l.ref) || std::isnan(l.ours) || l.ours < 0 || l.ref < 0) return NAN;
    if (l.inverse) return l.ours > 0 ? l.ref / l.ours : NAN;
    return l.ref > 0 ? l.ours / l.ref : NAN;
}

// The figure the goal is held against: the ratio when there is a reference.
double judged(const Line& l) { return l.refName.empty() ? l.ours : ratioOf(l); }

const char* verdict(const Line& l) {
    if (l.goal.kind == Goal::None) return "";
    const double v = judged(l);
    // Tested before the bound, since a failed -1 would otherwise meet an at-most goal.
    if (std::isnan(v) || v < 0) return "MISSING";
    const bool ok = l.goal.kind == Goal::AtLeast ? v >= l.goal.bound : v <= l.goal.bound;
    return ok ? "ok" : "MISSED";
}

std::string goalText(const Goal& g) {
    if (g.kind == Goal::None) return "";
    char b[32];
    std::snprintf(b, sizeof b, "%s %g", g.kind == Goal::AtLeast ? ">=" : "<=", g.bound);
    return b;
}

}  // namespace

// The verdict is taken here, before the move, so the goal must be set before the line is added. A
// line without a goal leaves met_ alone, even if its figure failed.
void Table::add(Line line) {
    const std::string v = verdict(line);
    if (v == "MISSED" || v == "MISSING") met_ = false;
    lines_.push_back(std::move(line));
}

void Table::missing(const std::string& row, const std::string& what, const std::string& why) {
    Line l;
    l.row = row;
    l.what = what;
    l.note = "not measured: " + why;
    lines_.push_back(std::move(l));
    // Set directly, because a line with no goal has an empty verdict.
    met_ = false;
}

void Table::print() {
    if (!header_) {
        std::printf("%-10s %-56s %13s  %-30s %13s %8s %8s  %s\n", "row", "case", "ours", "reference", "its figure",
                    "ratio", "goal", "verdict");
        header_ = true;
    }
    // printed_ outlives the call, so a later print() continues with the lines added since.
    for (; printed_ < lines_.size(); ++printed_) {
        const Line& l = lines_[printed_];
        const double r = ratioOf(l);
        char ratio[32] = "";
        if (!std::isnan(r)) std::snprintf(ratio, sizeof ratio, "%.2f%s", r, l.inverse ? "x" : "");
        std::printf("%-10s %-56s %13s  %-30s %13s %8s %8s  %s%s%s\n", l.row.c_str(), l.what.c_str(),
                    figure(l.ours, l.unit).c_str(), l.refName.c_str(),
                    l.refName.empty() ? "" : figure(l.ref, l.unit).c_str(), ratio, goalText(l.goal).c_str(),
                    verdict(l), l.note.empty() ? "" : "  ", l.note.c_str());
    }
    std::fflush(stdout);
}

}  // namespace dravius::bench
