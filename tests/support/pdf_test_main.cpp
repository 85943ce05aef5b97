// The main of the test programs that use the PDF library directly: the font
// component takes its slot in the writer's module hooks first, as the
// document API's start-up does for the converter.
#include <gtest/gtest.h>

#include "fonts/font_record.h"

int main(int argc, char** argv)
{
    pf_register_fonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
