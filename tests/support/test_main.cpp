// The main of every GoogleTest program of the project. Besides running the tests it
// prints one line "corvanta-tests-skipped: N" at the end when tests were skipped and
// none failed, and ctest then reports the program as skipped, not passed (see
// SKIP_REGULAR_EXPRESSION in cmake/Corvanta.cmake). A program with a failure is
// still reported failed: the line is never printed then.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkipReport final : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& tests) override {
    if (!tests.Passed() || tests.skipped_test_count() == 0) return;
    std::printf("corvanta-tests-skipped: %d\n", tests.skipped_test_count());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
  return RUN_ALL_TESTS();
}
