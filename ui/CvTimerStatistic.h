#pragma once
// A fixed table of named stopwatches on the platform tick counter, with a
// frame-rate meter and a text report ("Timer Statistic").
//
// Slots run from 1 to 254; slot 0 is never handed out and always reads as
// zero, so a caller whose registration failed (slot 0) can still ask for its
// last interval and gets 0. Slot numbers outside 1..254 are ignored by
// start, stop and lap. Everything runs on one thread; no locks.
#include <array>
#include <string>

class CvTimerStatistic {
public:
    static constexpr int kSlots = 255;

    CvTimerStatistic();

    // Takes the lowest free slot from 1 upward and starts it; 0 when the name
    // is null or all 254 slots are in use. The name text is copied.
    int register_timer(const char* name);
    // As above, but the slot shows the current text of *name whenever a report
    // is built, so that a name changed after registration is reported under
    // its new text. The string must outlive the slot: unregister it before
    // the string goes away.
    int register_timer(const std::string* name);
    // 1 done, 0 when the slot is not in use (nothing changes).
    int unregister_timer(int slot);

    // start_ticks := now. Returns the slot (0 for a slot outside 1..254).
    int start(int slot);
    // One tick t: counts += 1, stop_ticks := t, total_ticks += t - start_ticks.
    int stop(int slot);
    // One tick t: a is stopped at t, then b is started at t.
    void lap(int a, int b);
    // (stop_ticks - start_ticks) in milliseconds; 0 for slot 0 or outside.
    double last_interval_ms(int slot) const;
    // Sum over the used slots of their average interval in milliseconds;
    // a slot never stopped adds nothing.
    double sum_of_averages() const;

    // The report text: a header line, one line per used slot
    // ("%d. %s \tavg = %g ms,\ttotal = %g ms"), a dash line and
    // "sum(avg) = %g ms"; every line ends with CR LF. A slot that was never
    // stopped shows avg = 0 and total = 0. No length limit.
    std::string build_report() const;
    // Builds the report, keeps it in `report`, copies it to the clipboard
    // (when there is one) and returns it.
    const char* get_report();
    // get_report, then a message box titled "Timer Statistic" (console
    // without a display). Returns 1, the OK button.
    int show_report();

    // Frame-rate meter: the first counted frame after reset_fps sets the time
    // origin and counts as 1.
    void reset_fps();
    void count_frame();
    // frames * 1000 / milliseconds since the first counted frame; 0 before
    // the first counted frame and while no time has passed since it.
    double get_fps() const;

    // The text shown for a slot ("" when free).
    std::string name_of(int slot) const;

    std::array<std::string, kSlots> names{};
    std::array<const std::string*, kSlots> name_refs{};  // live names, see register_timer
    std::array<int, kSlots> used{};
    std::array<double, kSlots> start_ticks{};
    std::array<double, kSlots> stop_ticks{};
    std::array<double, kSlots> total_ticks{};
    std::array<double, kSlots> counts{};
    double ticks_per_ms = 0.0;  // taken from the platform clock at construction
    std::string report;         // the last report
    int frames = 0;
    double first_tick = 0.0;

private:
    int take_slot();
};

// Puts the text on the clipboard: 1 copied, 0 not (empty text, no clipboard).
int copy_to_clipboard(const char* text);
