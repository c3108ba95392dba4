#include "engine/datarun.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace tracetext;

TEST(DataRun, EndsAtTheFirstMarkerOrTheCountWhereverEitherFalls) {
    // Markers at every place around the four- and sixteen-word steps, with data words whose high
    // byte is 0 or 255 and whose low byte is 1 or 255, so that no byte of them passes for a marker.
    for (const std::uint16_t Data :
         std::initializer_list<std::uint16_t>{0x0001, 0xFF01, 0x00FF, 0xFFFF, 0x8080}) {
        for (std::size_t Count = 0; Count <= 40; ++Count) {
            for (std::size_t Marker = 0; Marker <= Count; ++Marker) {
                std::vector<std::uint16_t> Words(Count + 1, Data);
                // A marker's high byte is any value; past Count, a marker that must not count.
                if (Marker < Count) Words[Marker] = static_cast<std::uint16_t>(0xAB00);
                Words[Count] = 0x0000;
                EXPECT_EQ(DataRunLength(Words.data(), Count), Marker)
                    << "data " << Data << ", count " << Count << ", marker " << Marker;
            }
        }
    }
}
