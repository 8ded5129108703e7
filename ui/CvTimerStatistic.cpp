/*
 * Measures intervals with a table of stopwatches and reports their averages and totals.
 * Registering claims a slot and stamps its start; start, stop and lap then update parallel arrays
 * indexed by slot. These hold raw ticks, which are divided by ticks_per_ms only when a value is
 * read. The frame meter has its own counter on the same tick source.
 */
#include "ui/CvTimerStatistic.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/dialogs.h"

namespace {

bool in_table(int slot) { return slot >= 0 && slot < CvTimerStatistic::kSlots; }
bool usable(int slot) { return slot >= 1 && slot < CvTimerStatistic::kSlots; }

double now() { return static_cast<double>(platform::tick_count()); }

// %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
std::string format_g(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

CvTimerStatistic::CvTimerStatistic() : ticks_per_ms(platform::ticks_per_ms()) {}

int CvTimerStatistic::take_slot() {
    for (int i = 1; i < kSlots; ++i) {
        if (!used[i]) {
            used[i] = 1;
            start_ticks[i] = now();
            return i;
        }
    }
    return 0;
}

int CvTimerStatistic::register_timer(const char* name) {
    if (!name) return 0;
    const int slot = take_slot();
    if (slot) {
        names[slot] = name;
        // A null reference makes name_of use the copied text; the other overload sets the pointer,
        // which then takes precedence.
        name_refs[slot] = nullptr;
    }
    return slot;
}

int CvTimerStatistic::register_timer(const std::string* name) {
    if (!name) return 0;
    const int slot = take_slot();
    if (slot) {
        names[slot].clear();
        name_refs[slot] = name;
    }
    return slot;
}

int CvTimerStatistic::unregister_timer(int slot) {
    if (!usable(slot) || !used[slot]) return 0;
    names[slot].clear();
    name_refs[slot] = nullptr;
    used[slot] = 0;
    // take_slot sets only the used flag and the start tick, so the sums are zeroed here; otherwise
    // the slot's next owner would inherit them.
    start_ticks[slot] = stop_ticks[slot] = total_ticks[slot] = counts[slot] = 0.0;
    return 1;
}

int CvTimerStatistic::start(int slot) {
    if (!usable(slot)) return 0;
    start_ticks[slot] = now();
    return slot;
}

int CvTimerStatistic::stop(int slot) {
    if (!usable(slot)) return 0;
    const double t = now();
    counts[slot] += 1.0;
    stop_ticks[slot] = t;
    // The start tick stays as it is, so each stop measures from the last start: started at 100,
    // stops at 130 and 150 add 30 and 50, giving total 80 and count 2.
    total_ticks[slot] += t - start_ticks[slot];
    return slot;
}

void CvTimerStatistic::lap(int a, int b) {
    // One reading serves both slots, so no ticks fall between the end of a and the start of b.
    // When both are the same slot, its interval is closed before the new one begins.
    const double t = now();
    if (usable(a)) {
        counts[a] += 1.0;
        stop_ticks[a] = t;
        total_ticks[a] += t - start_ticks[a];
    }
    if (usable(b)) start_ticks[b] = t;
}

double CvTimerStatistic::last_interval_ms(int slot) const {
    if (!in_table(slot) || slot == 0 || ticks_per_ms <= 0.0) return 0.0;
    return (stop_ticks[slot] - start_ticks[slot]) / ticks_per_ms;
}

double CvTimerStatistic::sum_of_averages() const {
    double sum = 0.0;
    for (int i = 1; i < kSlots; ++i)
        if (used[i] && counts[i] > 0.0) sum += total_ticks[i] / counts[i] / ticks_per_ms;
    return sum;
}

std::string CvTimerStatistic::name_of(int slot) const {
    if (!usable(slot) || !used[slot]) return {};
    return name_refs[slot] ? *name_refs[slot] : names[slot];
}

std::string CvTimerStatistic::build_report() const {
    std::string text = std::string(26, '-') + "Statistic" + std::string(26, '-') + "\r\n";
    double sum = 0.0;
    for (int i = 1; i < kSlots; ++i) {
        if (!used[i]) continue;
        double avg = 0.0;
        double total = 0.0;
        if (counts[i] > 0.0 && ticks_per_ms > 0.0) {  // a stopwatch never stopped has no average
            // With 1000 ticks per ms, 6000 ticks over 3 stops give an average of 2 ms and a total
            // of 6 ms.
            avg = total_ticks[i] / counts[i] / ticks_per_ms;
            total = total_ticks[i] / ticks_per_ms;
        }
        text += std::to_string(i) + ". " + name_of(i) + " \tavg = " + format_g(avg) +
                " ms,\ttotal = " + format_g(total) + " ms\r\n";
        sum += avg;
    }
    text += std::string(60, '-') + "\r\n";
    text += "sum(avg) = " + format_g(sum) + " ms\r\n";
    return text;
}

const char* CvTimerStatistic::get_report() {
    report = build_report();
    copy_to_clipboard(report.c_str());
    // The pointer refers to the report member, so it must not be used after the next get_report or
    // show_report, or after this object is gone.
    return report.c_str();
}

int CvTimerStatistic::show_report() {
    get_report();
    platform::show_message_box("Timer Statistic", report);
    return 1;
}

// first_tick may keep its old value, because count_frame sets it again whenever frames is 0.
void CvTimerStatistic::reset_fps() { frames = 0; }

void CvTimerStatistic::count_frame() {
    if (frames == 0) {
        frames = 1;
        first_tick = now();
    } else {
        frames += 1;
    }
}

double CvTimerStatistic::get_fps() const {
    if (frames < 1) return 0.0;
    const double elapsed = now() - first_tick;
    if (elapsed <= 0.0) return 0.0;
    // For example, 30 frames in 500000 ticks at 1000 ticks per ms, which is 500 ms, give 60 frames
    // per second.
    return frames * ticks_per_ms * 1000.0 / elapsed;
}

int copy_to_clipboard(const char* text) {
    // Empty text is refused before the platform call, so it does not replace what the clipboard
    // holds.
    if (!text || !*text) return 0;
    return platform::set_clipboard_text(text) ? 1 : 0;
}
