// The one table the benchmark prints: a line per figure, ours beside the
// reference it is held against (a bare library, a peer program, a bound),
// the ratio between them, and the goal that ratio must meet.
//
// Thread: the benchmark's main thread.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace dravius::bench {

// What a ratio or figure must stay at: at least or at most `bound`.
struct Goal {
    enum Kind { None, AtLeast, AtMost } kind = None;
    double bound = 0;
    static Goal atLeast(double b) { return {AtLeast, b}; }
    static Goal atMost(double b) { return {AtMost, b}; }
};

struct Line {
    Line() = default;
    Line(std::string row_, std::string what_, double ours_, std::string unit_, std::string refName_ = {},
         double ref_ = NAN, bool inverse_ = false)
        : row(std::move(row_)), what(std::move(what_)), ours(ours_), unit(std::move(unit_)),
          refName(std::move(refName_)), ref(ref_), inverse(inverse_) {}

    std::string row;       // "1 decode", "2 chain", ...
    std::string what;      // the case
    double ours = NAN;     // our figure, in `unit`
    std::string unit;
    std::string refName;   // empty: no reference
    double ref = NAN;      // the reference's figure, same unit
    // ours / ref, or, with `inverse`, ref / ours (for rates: times the
    // reference's time ours takes, or "times faster" for times); the goal
    // applies to the ratio when there is a reference, else to `ours`.
    bool inverse = false;
    Goal goal;
    std::string note;      // printed after the verdict
};

class Table {
public:
    void add(Line line);
    // A row that could not be measured, with the reason.
    void missing(const std::string& row, const std::string& what, const std::string& why);
    // Prints the lines added so far, under a header the first time.
    void print();
    // False once any goal was missed or a row was missing.
    bool allMet() const { return met_; }

private:
    std::vector<Line> lines_;
    size_t printed_ = 0;
    bool header_ = false;
    bool met_ = true;
};

}  // namespace dravius::bench
