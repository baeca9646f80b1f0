// Names, GUID and stamp text, and parameter substitution: the rules that keep
// outside values from changing a statement.
#include <gtest/gtest.h>

#include "db/dataset/MoxAdoTableText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

// Checks, without a database, the functions that write names and values as SQL text: quoting of
// names, GUID and stamp text, and BuildSqlText, which puts literals in place of :name markers. The
// BuildSql fixture gives each test an empty parameter list, which the test fills and Build passes
// on with the statement. Parameters stay in the list between the calls of one test, so later
// checks change them in place. A value that does not fit its parameter's type must throw instead
// of reaching the statement.
TEST(QuoteName, BracketsEachPartAndDoublesOnlyTheClosingSign) {
  EXPECT_EQ(QuoteName("Order Lines", false, "[", "]"), "Order Lines");
  EXPECT_EQ(QuoteName("Order Lines", true, "[", "]"), "[Order Lines]");
  EXPECT_EQ(QuoteName("dbo.Order Lines", true, "[", "]"), "[dbo].[Order Lines]");
  EXPECT_EQ(QuoteName("a]b", true, "[", "]"), "[a]]b]");
  EXPECT_EQ(QuoteName("a-b'c\"d", true, "[", "]"), "[a-b'c\"d]");
  EXPECT_EQ(QuoteName("x]; DROP TABLE t; --", true, "[", "]"), "[x]]; DROP TABLE t; --]");
  EXPECT_EQ(DoubleQuoteName("q\"x"), "\"q\"\"x\"");
}

TEST(GuidText, RoundTripsAndRefusesOtherText) {
  std::string Bytes = GuidTextToBytes("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  ASSERT_EQ(Bytes.size(), 16u);
  // The group 00112233 is kept as the bytes 33 22 11 00.
  EXPECT_EQ(static_cast<unsigned char>(Bytes[0]), 0x33);  // first group little-endian
  EXPECT_EQ(GuidBytesToText(Bytes), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(GuidBytesToText(GuidTextToBytes("{00112233-4455-6677-8899-aabbccddeeff}")),
            "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(GuidBytesToText(std::string(16, '\0')), "");
  // Bytes of a wrong length give empty text, whereas text of a wrong length, here one digit short,
  // throws.
  EXPECT_EQ(GuidBytesToText("short"), "");
  EXPECT_THROW(GuidTextToBytes("{00112233-4455-6677-8899-AABBCCDDEEF}"), EConvertError);
}

TEST(StampText, DatesAndDefaults) {
  // The first number counts days with 1 January of year 1 as day 1, the second milliseconds since
  // midnight: 10:20:30 is 37230 seconds, so 37230000.
  EXPECT_EQ(DateTimeToStampText(EncodeDate(2005, 3, 14)), "732019 0");
  EXPECT_EQ(DefaultDateToStampText("3/14/2005 10:20:30"), "732019 37230000");
  EXPECT_EQ(DefaultDateToStampText("3/14/2005"), "732019 0");
  // An expression is no fixed date and gives empty text.
  EXPECT_EQ(DefaultDateToStampText("Date()"), "");
  TDateTime D;
  ASSERT_TRUE(StampTextToDateTime("732019 37800000", D));
  EXPECT_DOUBLE_EQ(D, EncodeDateTime(2005, 3, 14, 10, 30, 0, 0));
  EXPECT_FALSE(StampTextToDateTime("732019", D));
  EXPECT_FALSE(StampTextToDateTime("x 1", D));
}

class BuildSql : public ::testing::Test {
 protected:
  std::string Build(const std::string& Sql, bool Check = true) {
    return BuildSqlText(Sql, Params, Check, MakeIdentChars());
  }
  TParams Params;
};

TEST_F(BuildSql, QuotesTextAndWritesNumbers) {
  Params.CreateParam(ftString, "Name", ptInput)->SetAsString("O'Brien");
  Params.CreateParam(ftInteger, "Id", ptInput)->SetAsInteger(3);
  EXPECT_EQ(Build("SELECT * FROM T WHERE Name = :Name AND Id = :Id"),
            "SELECT * FROM T WHERE Name = 'O''Brien' AND Id = 3");
  // The whole identifier is compared, without regard to case: :Named is not Name, but :name is. A
  // colon right after an identifier character, as in x:Name, starts no marker.
  EXPECT_EQ(Build("SELECT :Named, :name, x:Name"), "SELECT :Named, 'O''Brien', x:Name");
}

TEST_F(BuildSql, ColonsAndLiterals) {
  Params.CreateParam(ftString, "p", ptInput)->SetAsString("a::b");
  // A doubled colon becomes one, even inside a literal, while markers in literals, quoted names
  // and comments stay. The line feed ends the comment, so the next :p is replaced. Its value keeps
  // both colons because inserted text is not scanned again.
  EXPECT_EQ(Build("SELECT '12::30', ':p', \":p\", [:p] -- :p\n, :p, a::b"),
            "SELECT '12:30', ':p', \":p\", [:p] -- :p\n, 'a::b', a:b");
  // Without Check the markers stay, but doubled colons are still reduced.
  EXPECT_EQ(Build("SELECT :p, a::b", false), "SELECT :p, a:b");
}

TEST_F(BuildSql, ValuesNeverChangeTheStatement) {
  Params.CreateParam(ftInteger, "Id", ptInput)->SetValue(TVariant("1 OR 1=1"));
  EXPECT_THROW(Build("SELECT * FROM T WHERE Id = :Id"), EConvertError);
  Params.Items(0)->SetValue(TVariant("42"));
  EXPECT_EQ(Build("WHERE Id = :Id"), "WHERE Id = 42");
  Params.Items(0)->SetValue(TVariant(-3));
  // Without the parentheses the text would read a --3, and two hyphens start a comment.
  EXPECT_EQ(Build("WHERE a -:Id"), "WHERE a -(-3)");
  Params.CreateParam(ftFloat, "F", ptInput)->SetValue(TVariant("2; DELETE FROM T"));
  EXPECT_THROW(Build("WHERE x = :F"), EConvertError);
  Params.Items(1)->SetAsFloat(2.5);
  EXPECT_EQ(Build("WHERE x = :F"), "WHERE x = 2.5");
  Params.CreateParam(ftBytes, "G", ptInput)->SetAsBytes("not a guid");
  EXPECT_THROW(Build("WHERE g = :G"), EConvertError);
}

TEST_F(BuildSql, NullDatesAndGuids) {
  Params.CreateParam(ftString, "N", ptInput)->Clear();
  Params.CreateParam(ftDate, "D", ptInput)->SetAsDate(EncodeDate(2005, 3, 14));
  Params.CreateParam(ftDateTime, "DT", ptInput)
      ->SetAsDateTime(EncodeDateTime(2005, 3, 14, 10, 20, 30, 0));
  Params.CreateParam(ftTime, "TM", ptInput)->SetAsTime(EncodeTime(9, 5, 7, 0));
  Params.CreateParam(ftBytes, "G", ptInput)
      ->SetAsBytes(GuidTextToBytes("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  // Dates are written month first between # signs, and a null is the bare word NULL whatever the
  // parameter's type.
  EXPECT_EQ(Build("x = :N AND d = :D AND dt = :DT AND t = :TM AND g = :G"),
            "x = NULL AND d = #03/14/2005# AND dt = #03/14/2005 10:20:30# AND t = #09:05:07# "
            "AND g = {00112233-4455-6677-8899-AABBCCDDEEFF}");
}
