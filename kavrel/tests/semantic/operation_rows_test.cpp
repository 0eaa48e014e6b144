/*
 * Checks how a document's operations are turned into parallel columns, one row for each live
 * operation in arena order. Names are stored once: a row holds a code, the code selects a pair of
 * neighbouring offsets, and the offsets cut the name out of one joined string. The tests build the
 * same five-operation document and collect its rows, with or without a name filter. The last one
 * first changes the liveness and generation arrays directly, to show which slots and roots still
 * count.
 */
#include "semantic/operation_rows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// module { func.func { arith.constant; func.return }; func.func {} } with
// source ranges on everything but the second function.
struct Fixture {
  // Optional because it stays empty until the builder has finished; the tests dereference it
  // without a check, so make_fixture must fill it.
  std::optional<Document> document;
  OperationId module, first, constant, ret, second;
};

// The order of creation decides the arena slots, and the expected columns rely on it: module 0,
// first 1, constant 2, ret 3, second 4. The second function is appended after the body of the
// first has been filled, so it comes last.
Fixture make_fixture() {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  Fixture f;
  f.module = b.root("builtin.module", OpParts().regions(1).source_range({0, 90}));
  const BlockId body = b.add_block(b.region(f.module), {});
  f.first = b.append(body, "func.func", OpParts().regions(1).source_range({10, 60}));
  const BlockId entry = b.add_block(b.region(f.first), {});
  f.constant = b.append(entry, "arith.constant",
                        OpParts().results({i32}).source_range({20, 40}));
  f.ret = b.append(entry, "func.return",
                   OpParts().operands({b.result(f.constant)}).source_range({45, 55}));
  f.second = b.append(body, "func.func", OpParts().regions(1));
  // Finishing consumes the builder, so the handles have to be collected before this step.
  f.document.emplace(std::move(b).finish());
  return f;
}

// A name ends where the next one starts, so n names need n + 1 offsets and the last code can be
// looked up like the others. With "builtin.module" of 14 bytes first, code 1 covers bytes 14 to
// 23, "func.func".
std::string name_of(const OperationRows& rows, std::uint32_t code) {
  return rows.name_bytes.substr(rows.name_offsets[code],
                                rows.name_offsets[code + 1] - rows.name_offsets[code]);
}

TEST(OperationRowsTest, EveryLiveOperationInArenaOrderWithNameCodesByFirstAppearance) {
  const Fixture f = make_fixture();
  const OperationRows rows = collect_operation_rows(*f.document, std::nullopt);
  ASSERT_EQ(rows.operations.size(), 5U);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows.operations.size(); ++i) {
    EXPECT_TRUE(f.document->is_current(rows.operations[i]));
    // Row and slot agree only because nothing has been erased in this document.
    EXPECT_EQ(rows.operations[i].index.value(), i);
    names.push_back(name_of(rows, rows.name_codes[i]));
    EXPECT_EQ(names.back(), *f.document->operation_name(rows.operations[i]));
  }
  // The second function reuses code 1, given when the first one was met, so five rows need just
  // four names.
  EXPECT_EQ(rows.name_codes, (std::vector<std::uint32_t>{0, 1, 2, 3, 1}));
  EXPECT_EQ(rows.name_offsets.size(), 5U);
  EXPECT_EQ(rows.name_bytes, "builtin.modulefunc.funcarith.constantfunc.return");
  EXPECT_EQ(rows.root_flags, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
  // The second function has the empty range 0..0: no source offsets.
  EXPECT_EQ(rows.source_starts, (std::vector<std::uint32_t>{0, 10, 20, 45, NO_SOURCE_OFFSET}));
  EXPECT_EQ(rows.source_ends, (std::vector<std::uint32_t>{90, 60, 40, 55, NO_SOURCE_OFFSET}));
}

TEST(OperationRowsTest, FilteredByName) {
  const Fixture f = make_fixture();
  const OperationRows rows = collect_operation_rows(*f.document, "func.func");
  EXPECT_EQ(rows.operations, (std::vector<OperationId>{f.first, f.second}));
  // Codes are numbered within each result: "func.func" has code 0 here but code 1 in the
  // unfiltered rows, so codes of different results cannot be compared.
  EXPECT_EQ(rows.name_codes, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(rows.name_offsets, (std::vector<std::uint32_t>{0, 9}));
  EXPECT_EQ(rows.name_bytes, "func.func");
  EXPECT_EQ(rows.root_flags, (std::vector<std::uint8_t>{0, 0}));
}

TEST(OperationRowsTest, NamesThatNoOperationHasGiveEmptyRows) {
  const Fixture f = make_fixture();
  // Absent from the strings, and present only as an attribute-free string
  // that no operation is named by.
  for (const char* name : {"test.absent", ""}) {
    const OperationRows rows = collect_operation_rows(*f.document, std::string_view(name));
    EXPECT_TRUE(rows.operations.empty()) << name;
    EXPECT_TRUE(rows.name_codes.empty());
    EXPECT_TRUE(rows.root_flags.empty());
    EXPECT_TRUE(rows.source_starts.empty());
    EXPECT_TRUE(rows.name_bytes.empty());
    // The closing offset remains even without names, which keeps the rule of one more offset than
    // names.
    EXPECT_EQ(rows.name_offsets, (std::vector<std::uint32_t>{0}));
  }
}

TEST(OperationRowsTest, ErasedSlotsAreSkippedAndARootOfAnOldGenerationIsNoRoot) {
  Fixture f = make_fixture();
  // Clearing the live flag is enough to drop the row; the slot itself stays, so later operations
  // keep their indices.
  f.document->operation_live[f.constant.index.value()] = 0;
  // The root slot now holds a newer operation than the root list names.
  f.document->operation_generations[f.module.index.value()] += 1;
  const OperationRows rows = collect_operation_rows(*f.document, std::nullopt);
  // The module still has its row: a changed generation costs it the root flag, not its place among
  // the live operations.
  ASSERT_EQ(rows.operations.size(), 4U);
  // Row 2 now holds the operation of slot 3, so a row number must not be used as an arena index.
  EXPECT_EQ(rows.operations[2], f.ret);
  EXPECT_EQ(rows.root_flags, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // With the constant gone its name gets no code, and "func.return" moves up from 3 to 2.
  EXPECT_EQ(rows.name_codes, (std::vector<std::uint32_t>{0, 1, 2, 1}));
}

}  // namespace
}  // namespace kavrel::semantic
