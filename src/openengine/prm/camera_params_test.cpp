/*
 * Tests the binary round trip of the camera table, the decoder's damage checks, and that the
 * shipped prm.bin agrees with cameras.txt. It also tests the text parser's line-numbered errors
 * and the loader's error for a missing file.
 */
#include "openengine/prm/camera_params.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace zelvatrin::openengine {
namespace {

using zelvatrin::testing::readFileBytes;

// Two cameras with different levels and signed matrix entries, with the fallback on the second, so
// a lost index or sign shows up after the round trip.
CameraTable sampleTable() {
  CameraTable table;
  table.cameras.push_back({"NIKON Z 8",
                           "Nikon Z 8",
                           15892,
                           1008,
                           {1, -2, 3, 4, 5, 6, 7, 8, 9},
                           {-9, 8, 7, 6, 5, 4, 3, 2, 1}});
  table.cameras.push_back({"NIKON Z f", "Nikon Z f", 15520, 1008, {}, {}});
  table.fallbackIndex = 1;
  return table;
}

TEST(CameraParamsTest, BinaryFormRoundTrips) {
  const auto decoded = decodeCameraTable(encodeCameraTable(sampleTable()));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.table.cameras.size(), 2u);
  EXPECT_EQ(decoded.table.fallbackIndex, 1u);
  const auto* z8 = findCamera(decoded.table, "NIKON Z 8");
  ASSERT_NE(z8, nullptr);
  EXPECT_EQ(z8->uniqueModel, "Nikon Z 8");
  EXPECT_EQ(z8->whiteLevel, 15892);
  EXPECT_EQ(z8->matrixA[1], -2);
  EXPECT_EQ(z8->matrixD65[0], -9);
  EXPECT_EQ(findCamera(decoded.table, "NIKON Z 9"), nullptr);
}

TEST(CameraParamsTest, DamageIsDetected) {
  const std::string good = encodeCameraTable(sampleTable());
  // Byte 4 is the low byte of the version, so replacing it gives version 2. Dropping the last byte
  // breaks the length. Byte 40 lies in the body, so only the checksum can catch its flip.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "not a parameter file"},
      {"other magic", "XPRM" + good.substr(4), "not a parameter file"},
      {"other version", good.substr(0, 4) + "\x02" + good.substr(5), "unsupported version"},
      {"truncated", good.substr(0, good.size() - 1), "truncated"},
      {"flipped body byte", good.substr(0, 40) + static_cast<char>(good[40] ^ 1) + good.substr(41),
       "checksum"},
  };
  // Each case checks only that the error contains the expected fragment, so the decoder's wording
  // may grow around it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decodeCameraTable(c.bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

// The shipped prm.bin must equal the encoding of cameras.txt byte for byte, so editing the text
// without rebuilding the binary fails here. Each listed model must also stay in the table with
// black 1008 and white above 15000.
TEST(CameraParamsTest, BuiltFileHoldsTheTableOfTheRepository) {
  const auto text = parseCameraText(readFileBytes(ZELVATRIN_CAMERAS_TXT));
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(readFileBytes(ZELVATRIN_PRM_BIN), encodeCameraTable(text.table));
  for (const char* model : {"NIKON Z 8", "NIKON Z 9", "NIKON Z f", "NIKON Z6_3", "NIKON Z 7_2",
                            "NIKON Z5_2", "NIKON ZR"}) {
    SCOPED_TRACE(model);
    const auto* camera = findCamera(text.table, model);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->blackLevel, 1008);
    EXPECT_GT(camera->whiteLevel, 15000);
  }
  EXPECT_EQ(text.table.cameras[text.table.fallbackIndex].model, "NIKON Z 8");
}

// The no-version case parses every line and fails only in the final check. The other cases fail at
// the named line: a three-number matrix, a keyword outside a block, an end whose white is not
// above black, and a fallback naming no camera.
TEST(CameraParamsTest, TextErrorsNameTheLine) {
  const struct {
    const char* name;
    const char* text;
    const char* error;
  } cases[] = {
      {"no version", "camera A\nunique a\nwhite 10\nblack 1\nend\n", "missing version"},
      {"short matrix", "version 1\ncamera A\nmatrixA 1 2 3\n", "line 3"},
      {"unknown keyword", "version 1\ncolour red\n", "line 2"},
      {"white below black", "version 1\ncamera A\nunique a\nwhite 10\nblack 20\nend\n", "line 6"},
      {"unknown fallback", "version 1\nfallback B\ncamera A\nunique a\nwhite 10\nblack 1\nend\n",
       "fallback camera \"B\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parseCameraText(c.text);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

// The path does not exist, so the open fails, and the error must repeat the path.
TEST(CameraParamsTest, MissingFileNamesIt) {
  const auto result = loadCameraTable("/no/such/dir/prm.bin");
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("/no/such/dir/prm.bin"), std::string::npos);
}

}  // namespace
}  // namespace zelvatrin::openengine
