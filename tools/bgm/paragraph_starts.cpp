/*
 * Walks the pass's schedule step by step, keeping the elapsed time as the milliseconds up to the
 * last tempo change plus the ticks since it. It records the time of each step at which the
 * schedule's count of begun paragraphs grows.
 */
#include "paragraph_starts.h"

namespace bgm {

std::vector<double> paragraphStartsOf(const std::vector<std::string>& lines, std::int32_t speed,
                                      musiclib::PassStart start) {
    std::vector<double> starts;
    musiclib::PassSchedule schedule(lines, start);
    musiclib::TimedStep step;
    std::size_t paragraphs = 0;
    // As passMilliseconds counts: the time up to the last tempo change, and the ticks since.
    double untilChange = 0;
    std::int64_t changeTick = 0;
    std::int32_t current = speed;
    while (schedule.next(step, 0)) {
        // A step without a speed of its own plays at the score's speed, not at the last one seen.
        const std::int32_t stepSpeed = step.speed > 0 ? step.speed : speed;
        if (stepSpeed != current) {
            untilChange += musiclib::ticksToMilliseconds(current, step.tick - changeTick);
            changeTick = step.tick;
            current = stepSpeed;
        }
        // Only the first step after the count rises marks a start; later steps of the same
        // paragraph add nothing.
        if (schedule.paragraphsBegun() == paragraphs) continue;
        paragraphs = schedule.paragraphsBegun();
        starts.push_back(untilChange + musiclib::ticksToMilliseconds(current, step.tick - changeTick));
    }
    return starts;
}

}  // namespace bgm
