#include "docapi_test_helpers.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace docapitest {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ScratchFolderTest::SetUp()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::random_device chance;
    dir_ = testing::TempDir() + info->test_suite_name() + "_" + info->name() + "_" +
           std::to_string(chance()) + "/";
    std::filesystem::create_directories(dir_);
}

void ScratchFolderTest::TearDown()
{
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace docapitest
