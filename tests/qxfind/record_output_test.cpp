// qxfind --json and --csv read back by Python's json and csv modules, and --tsv by the way its
// manual page gives: every field as the catalog holds it, bytes that are not UTF-8 included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qxfind/catalog_fixture.h"
#include "qxfind/record_format.h"

namespace qx::test {
namespace {

// Reads standard input in the form argv[1] names and writes each record's fields separated by
// 0x1F, each record ended by 0x1E, the keys first for JSON. A JSON number is written after a
// "#", a null as 0x1D. Bytes that are not UTF-8 come back through surrogateescape.
const std::string kReader = R"(
import codecs, csv, io, json, sys
form = sys.argv[1]
out = sys.stdout.buffer
def put(fields):
    out.write('\x1f'.join(fields).encode('utf-8', 'surrogateescape') + b'\x1e')
def tagged(value):
    if value is None:
        return '\x1d'
    if isinstance(value, int):
        return '#' + str(value)
    return value
if form == 'json':
    keys = None
    for line in sys.stdin.buffer:
        record = json.loads(line.decode('utf-8'))
        if keys is None:
            keys = list(record)
            put(keys)
        assert list(record) == keys
        put([tagged(v) for v in record.values()])
elif form == 'csv':
    text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', errors='surrogateescape',
                            newline='')
    for row in csv.reader(text):
        put(row)
else:
    for line in sys.stdin.buffer:
        fields = [codecs.escape_decode(f)[0] for f in line.rstrip(b'\n').split(b'\t')]
        put([f.decode('utf-8', 'surrogateescape') for f in fields])
)";

using Row = std::vector<std::string>;

// The records of a run's output as Python reads them in the form.
std::vector<Row> ReadBack(const std::string& output, const std::string& form) {
  const std::string python = FindOnPath("python3").value_or("");
  EXPECT_FALSE(python.empty()) << "python3 is not installed";
  BatchOptions options;
  options.args = {"-c", kReader, form};
  options.input = output;
  BatchResult parsed = RunBatch(python, options);
  EXPECT_EQ(parsed.status, (ExitStatus{0, 0})) << parsed.output;
  return SeparatedRecords(parsed.output);
}

TEST(RecordOutputTest, JsonCsvAndTsvReadBackAsTheCatalogHoldsThem) {
  TempDir boxA;
  TempDir boxD;
  const std::string catalogA = WriteCatalog(boxA, BoxADisks(), BoxAKeys());
  const std::string catalogD = WriteCatalog(boxD, BoxDDisks(), BoxDKeys());
  ASSERT_FALSE(::testing::Test::HasFailure());

  BatchResult json = RunQxfind({"--json", catalogA, catalogD});
  BatchResult csv = RunQxfind({"--csv", catalogA, catalogD});
  BatchResult tsv = RunQxfind({"--tsv", catalogA, catalogD});
  ASSERT_EQ(json.status, (ExitStatus{0, 0})) << json.output;
  ASSERT_EQ(csv.status, (ExitStatus{0, 0})) << csv.output;
  EXPECT_TRUE(csv.output.ends_with("\r\n"));
  const std::vector<Row> fromJson = ReadBack(json.output, "json");
  const std::vector<Row> fromCsv = ReadBack(csv.output, "csv");
  const std::vector<Row> fromTsv = ReadBack(tsv.output, "tsv");

  const Row keys = {"catalog", "title",      "disk",      "label", "disk_comment",
                    "folder",  "short_name", "real_path", "size",  "marker",
                    "date",    "time",       "comment",   "unread"};
  ASSERT_FALSE(fromJson.empty());
  EXPECT_EQ(fromJson[0], keys);
  const std::string null = "\x1d";
  // A comment with a comma; a file of eleven digits on a disk without a label; a name with a
  // byte that is not UTF-8, a quote, a backslash and a comma.
  const Row beach = {catalogA,
                     "Box A",
                     "#1",
                     "PHOTOS",
                     "Camera card",
                     "\\HOLIDA~1",
                     "BEACHA~1.JPE",
                     "/Holiday Photos 2026/Beach at Sunset.jpeg",
                     "#3",
                     null,
                     "2026-05-01",
                     "10:00",
                     "Ísland, sumar 2026",
                     null};
  const Row big = {catalogA, "Box A",        "#3", null,         null,    "\\", "BIG.IMG",
                   null,     "#12345678901", null, "2026-05-01", "10:00", null, null};
  const Row odd = {
      catalogD, "Box D", "#1",         "DATES", null, "\\", "ODD___~1.TXT", "/odd\xff\"\\,name.txt",
      "#5",     null,    "2026-05-01", "10:00", null, null};
  auto has = [&](const Row& row) {
    return std::find(fromJson.begin(), fromJson.end(), row) != fromJson.end();
  };
  EXPECT_TRUE(has(beach));
  EXPECT_TRUE(has(big));
  EXPECT_TRUE(has(odd));

  // CSV holds the same fields, numbers as their digits and nulls as empty fields; TSV the same
  // texts in its own columns.
  ASSERT_EQ(fromCsv.size(), fromJson.size());
  ASSERT_EQ(fromTsv.size(), fromJson.size());
  EXPECT_EQ(fromCsv[0], keys);
  for (size_t r = 1; r < fromJson.size(); ++r) {
    Row untagged;
    for (const std::string& field : fromJson[r])
      untagged.push_back(field == null ? "" : field.starts_with('#') ? field.substr(1) : field);
    EXPECT_EQ(fromCsv[r], untagged);
    const Row& t = fromTsv[r];
    ASSERT_EQ(t.size(), 12u);
    EXPECT_EQ((Row{t[0], t[1], t[2], t[3], t[4], t[6], t[7], t[8], t[9], t[10]}),
              (Row{untagged[0], untagged[1], untagged[2], untagged[3], untagged[4], untagged[7],
                   untagged[8] + untagged[9], untagged[10], untagged[11], untagged[12]}));
  }
}

TEST(RecordOutputTest, JsonStringsAreValidUtf8WithoutControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain é 歌", "\"plain é 歌\""},
      {"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
      {"\t\n\r\x1b\x7f", "\"\\t\\n\\r\\u001b\\u007f\""},
      // U+009B, a C1 control, and bytes that are not UTF-8: a lone byte, an overlong form, a
      // surrogate and a character cut short.
      {"\xC2\x9B", "\"\\u009b\""},
      {"\xFF", "\"\\udcff\""},
      {"\xC0\x80", "\"\\udcc0\\udc80\""},
      {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
      {"\xE6\xAD", "\"\\udce6\\udcad\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json);
  }
  // CSV quotes a field only when it must, doubling its quotes.
  const RecordField fields[] = {{"a", "plain"},
                                {"b", "x,y"},
                                {"c", "say \"hi\""},
                                {"d", "two\r\nlines"},
                                {"e", "", RecordField::Kind::kNone}};
  std::string csv;
  AppendCsvRecord(csv, fields, false);
  EXPECT_EQ(csv, "plain,\"x,y\",\"say \"\"hi\"\"\",\"two\r\nlines\",\r\n");
}

}  // namespace
}  // namespace qx::test
