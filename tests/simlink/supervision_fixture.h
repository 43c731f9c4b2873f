#pragma once
// A controlled area, a fake client and a status word, for the tests of one
// supervision step: Step() clears what the client recorded and runs it.

#include "area_builder.h"
#include "fake_client.h"
#include "simlink/supervision.h"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

class SupervisionTest : public ::testing::Test {
protected:
    template <typename Run>
    void Step(Run run) {
        client.calls.clear();
        client.logs.clear();
        run();
    }

    simlink::RadioClientControl area = ControlledArea();
    FakeClient client;
    simlink::Morvane4 link;  // no status area: the word stays in the object
};
