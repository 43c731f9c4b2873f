#include "radiofx/reception_model.h"

#include <cmath>

ReceptionModel::ReceptionModel(float bandMhz, float sensitivityDbm)
    : sensitivity(sensitivityDbm),
      frequencyTerm(20.0f * std::log10(bandMhz)),
      transmitPower(10.0f * std::log10(10000.0f)),
      maxLoss(transmitPower - sensitivity),
      fadeStartLoss(maxLoss - 30.0f) {}

int32_t ReceptionModel::pathLoss(float range, float height1, float height2) const {
    float h = height1 + height2;
    if (h >= 35000.0f)
        h = 35000.0f;
    if (h < 1.0f)
        h = 1.0f;
    const float loss = 40.0f * std::log10(range * 0.0001646f) + 117.0f + frequencyTerm -
                       20.0f * std::log10(h * 100.0f);
    // Written so that a range of 0 (loss minus infinity) and a NaN from a
    // meaningless range both count as full strength.
    if (!(loss > fadeStartLoss))
        return 0;
    if (loss > maxLoss)
        return -40;
    return static_cast<int32_t>(std::lround(fadeStartLoss - loss));
}

ReceptionModel VhfModel() {
    return ReceptionModel(121.0f, -84.0f);
}

ReceptionModel UhfModel() {
    return ReceptionModel(308.0f, -88.0f);
}
