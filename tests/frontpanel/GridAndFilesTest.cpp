#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardForTests.h"
#include "common/SafeSave.h"
#include "frontpanel/GridTextStore.h"
#include "frontpanel/TextDataFiles.h"

namespace stimresp::frontpanel {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;

std::string AsText(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(GridTextStore, LinearIndexAndRowsThatStay) {
    GridTextStore grid;
    grid.SetRows(32767);
    // The last cell of the largest grid: 32766 x 3 + 2.
    EXPECT_EQ(GridCellIndex(grid, 32766, 2), 98300);
    EXPECT_EQ(GridCellIndex(grid, 1, 0), 3);
    grid.SetText(GridCellIndex(grid, 10, 1), "0.5");
    grid.SetText(GridCellIndex(grid, 11, 1), "0.25");
    // Fewer rows keep the texts of the rows that stay; rows added again are empty.
    grid.SetRows(11);
    EXPECT_EQ(grid.Text(GridCellIndex(grid, 10, 1)), "0.5");
    grid.SetRows(12);
    EXPECT_EQ(grid.Text(GridCellIndex(grid, 11, 1)), "");
    EXPECT_THROW(grid.SetRows(0), std::invalid_argument);
    EXPECT_THROW(grid.SetRows(32768), std::invalid_argument);
}

TEST(LineBuffer, ValueAndPairLinesEndInCrLf) {
    LineBuffer lines;
    const std::vector<float> out = {1.5F, -2.25F, 0.0F};
    const std::vector<float> in = {1e-5F, 1e7F, -0.0F};
    EXPECT_EQ(AsText(lines.ValueLines(out)), "1.5\r\n-2.25\r\n0\r\n");
    EXPECT_EQ(AsText(lines.PairLines(out, in)), "1.5,1E-05\r\n-2.25,1E+07\r\n0,0\r\n");
    // The buffer is reused: a shorter save after a longer one gives only its own lines.
    EXPECT_EQ(AsText(lines.ValueLines(std::vector<float>{3.0F})), "3\r\n");
}

TEST(TextFiles, OverwriteReplacesAndAppendAddsBlocks) {
    TemporaryFolder folder;
    const std::string file = folder.File("ai.txt");
    LineBuffer lines;
    const std::vector<float> values = {0.5F, 1.0F};
    WriteTextFile(file, common::SaveMode::Append, lines.ValueLines(values));  // creates the file
    WriteTextFile(file, common::SaveMode::Append, lines.ValueLines(values));
    EXPECT_EQ(ReadFile(file), "0.5\r\n1\r\n0.5\r\n1\r\n");
    WriteTextFile(file, common::SaveMode::Replace, lines.ValueLines(values));
    EXPECT_EQ(ReadFile(file), "0.5\r\n1\r\n");
}

TEST(TextFiles, AFailedSaveNamesTheFileAndLeavesItAsItWas) {
    TemporaryFolder folder;
    const std::string missing = folder.File("no such folder/ai.txt");
    LineBuffer lines;
    const std::vector<float> values = {0.5F};
    for (const common::SaveMode mode : {common::SaveMode::Replace, common::SaveMode::Append}) {
        try {
            WriteTextFile(missing, mode, lines.ValueLines(values));
            ADD_FAILURE() << "the save into a missing folder succeeded";
        } catch (const common::FileError& error) {
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("No such file or directory"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(ContinuousFile, EmptiedAtOpenAndCountsEveryBlock) {
    TemporaryFolder folder;
    const std::string file = folder.File("aiao.txt");
    common::SaveFileSafely(file, std::vector<uint8_t>{'o', 'l', 'd'});
    ContinuousFile continuous;
    continuous.Open(file);
    EXPECT_EQ(ReadFile(file), "");
    LineBuffer lines;
    const std::vector<float> out = {1.0F};
    const std::vector<float> in = {0.5F};
    continuous.Append(lines.PairLines(out, in));
    continuous.Append(lines.PairLines(out, in));
    EXPECT_EQ(ReadFile(file), "1,0.5\r\n1,0.5\r\n");
    EXPECT_EQ(continuous.BlocksWritten(), 2U);
    EXPECT_EQ(continuous.BytesWritten(), 14U);
    // Replaced by a folder while the run goes on: the append fails and says why.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_THROW(continuous.Append(lines.PairLines(out, in)), common::FileError);
    EXPECT_EQ(continuous.BlocksWritten(), 2U);
}

}  // namespace
}  // namespace stimresp::frontpanel
