#include "line_throttle.h"

bool LineThrottle::Due(const std::string& subject, Clock::time_point now) {
    const auto said = said_.find(subject);
    if (said != said_.end() && now - said->second < interval_) return false;
    // Forgetting everybody at once lets at most one line per subject more
    // through; the map never grows past its bound.
    if (said == said_.end() && said_.size() >= subjects_) said_.clear();
    said_[subject] = now;
    return true;
}
