// Conversions between the multibyte encoding and wide strings: non-ASCII text,
// the destination bounds, cuts at whole characters, bad sources, and sources that
// must not be read past their terminator.
#include <gtest/gtest.h>

#include <string>

#include "contract/framework.h"
#include "text_fixtures.h"

namespace {

using Conversions = Utf8Locale;

const char kNarrow[] = "Grüße, 東京 😀";
const wchar_t kWide[] = L"Grüße, 東京 😀";

TEST_F(Conversions, NonAsciiTextRoundTrips) {
  Guarded<wchar_t> wide(1024);
  AtoW(kNarrow, wide.data());
  EXPECT_EQ(wide.text(), kWide);

  Guarded<char> narrow(1024);
  WtoA(kWide, narrow.data());
  EXPECT_EQ(narrow.text(), kNarrow);

  Guarded<wchar_t> wideEx(64);
  EXPECT_EQ(AtoWex(kNarrow, wideEx.data(), 64), 1);
  EXPECT_EQ(wideEx.text(), kWide);

  Guarded<char> narrowEx(1024);
  EXPECT_EQ(WtoAex(kWide, narrowEx.data(), 100), 100);
  EXPECT_EQ(narrowEx.text(), kNarrow);

  char utf8[64];
  WidetoUTF8String(kWide, utf8, sizeof utf8);
  EXPECT_STREQ(utf8, kNarrow);
}

TEST_F(Conversions, NullPointersDoNothing) {
  Guarded<wchar_t> wide(8);
  Guarded<char> narrow(8);
  AtoW(nullptr, wide.data());
  AtoW(kNarrow, nullptr);
  WtoA(nullptr, narrow.data());
  WtoA(kWide, nullptr);
  EXPECT_EQ(AtoWex(nullptr, wide.data(), 8), 0);
  EXPECT_EQ(AtoWex(kNarrow, nullptr, 8), 0);
  EXPECT_EQ(WtoAex(nullptr, narrow.data(), 8), 0);
  EXPECT_EQ(WtoAex(kWide, nullptr, 8), 0);
  EXPECT_TRUE(wide.untouchedFrom(0));
  EXPECT_TRUE(narrow.untouchedFrom(0));
}

// AtoWex's n is the destination's size in wide units; the text is cut to leave
// room for the terminator.
TEST_F(Conversions, AtoWexStaysInsideItsDestination) {
  struct Case {
    int n;
    int result;
    const wchar_t* expected;  // null: nothing may be written
  };
  const Case cases[] = {
      {-1, 0, nullptr}, {-1000, 0, nullptr}, {0, 1, nullptr}, {1, 1, L""},
      {3, 1, L"Gr"},    {5, 1, L"Grüß"},     {6, 1, L"Grüße"}, {100, 1, L"Grüße"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    Guarded<wchar_t> out(c.n > 0 ? c.n : 0);
    EXPECT_EQ(AtoWex("Grüße", out.data(), c.n), c.result);
    if (c.expected == nullptr) {
      EXPECT_TRUE(out.untouchedFrom(0));
      continue;
    }
    EXPECT_TRUE(out.terminated());
    EXPECT_EQ(out.text(), c.expected);
    EXPECT_TRUE(out.untouchedFrom(c.n));
  }
}

TEST_F(Conversions, FixedDestinationsHold1024UnitsWithTheTerminator) {
  const std::string longNarrow(2000, 'a');
  Guarded<wchar_t> wide(1024);
  AtoW(longNarrow.c_str(), wide.data());
  EXPECT_EQ(wide.text(), std::wstring(1023, L'a'));
  EXPECT_TRUE(wide.untouchedFrom(1024));

  // Two bytes for every character: the cut falls after 511 of them, never in the
  // middle of one.
  const std::wstring umlauts(600, L'ü');
  std::string expected;
  for (int i = 0; i < 511; ++i) expected += "ü";
  Guarded<char> narrow(1024);
  WtoA(umlauts.c_str(), narrow.data());
  EXPECT_EQ(narrow.text(), expected);
  EXPECT_TRUE(narrow.untouchedFrom(1023));

  Guarded<char> counted(1024);
  EXPECT_EQ(WtoAex(umlauts.c_str(), counted.data(), 600), 600);
  EXPECT_EQ(counted.text(), expected);
  EXPECT_TRUE(counted.untouchedFrom(1023));

  const std::wstring letters(1100, L'a');
  Guarded<char> plain(1024);
  WtoA(letters.c_str(), plain.data());
  EXPECT_EQ(plain.text(), std::string(1023, 'a'));
  EXPECT_TRUE(plain.untouchedFrom(1024));
}

// WtoAex's n counts source characters; the destination holds 1024 bytes.
TEST_F(Conversions, WtoAexConvertsTheFirstNCharacters) {
  struct Case {
    int n;
    int result;
    const char* expected;  // null: nothing may be written
  };
  const Case cases[] = {
      {0, 0, nullptr},   {-1, 0, nullptr},       {-5, 0, nullptr},
      {1, 1, "G"},       {3, 3, "Grü"},          {7, 7, "Grüße 東"},
      {8, 8, "Grüße 東京"}, {500, 500, "Grüße 東京"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    Guarded<char> out(1024);
    EXPECT_EQ(WtoAex(L"Grüße 東京", out.data(), c.n), c.result);
    if (c.expected == nullptr) {
      EXPECT_TRUE(out.untouchedFrom(0));
      continue;
    }
    EXPECT_EQ(out.text(), c.expected);
    // The converted bytes and the terminator, nothing more.
    EXPECT_TRUE(out.untouchedFrom(std::string(c.expected).size() + 1));
  }
}

// A narrow source that is not valid UTF-8 is converted up to the bad sequence and
// terminated; the source sits right before an unreadable page.
TEST_F(Conversions, BadNarrowSourceEndsTheText) {
  struct Case {
    const char* name;
    std::string_view source;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"valid to the end", "Grüße", L"Grüße"},
      {"stray continuation byte", "ab\x80" "cd", L"ab"},
      {"lead byte before ASCII", "ab\xC3(cd", L"ab"},
      {"sequence cut by the terminator", "ab\xE6\x9D", L"ab"},
      {"invalid first byte", "\xFFxyz", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeText<char> source(c.source);
    Guarded<wchar_t> fixed(1024);
    AtoW(source.get(), fixed.data());
    EXPECT_TRUE(fixed.terminated());
    EXPECT_EQ(fixed.text(), c.expected);

    Guarded<wchar_t> sized(16);
    EXPECT_EQ(AtoWex(source.get(), sized.data(), 16), 1);
    EXPECT_TRUE(sized.terminated());
    EXPECT_EQ(sized.text(), c.expected);
    EXPECT_TRUE(sized.untouchedFrom(16));
  }
}

// A wide character UTF-8 cannot carry ends the text; again the source sits right
// before an unreadable page.
TEST_F(Conversions, UnrepresentableWideCharacterEndsTheText) {
  struct Case {
    const char* name;
    std::wstring source;
    const char* expected;
  };
  const Case cases[] = {
      {"valid to the end", L"Grüße", "Grüße"},
      {"negative unit", std::wstring(L"ab") + wchar_t(-1) + L"cd", "ab"},
      {"surrogate", std::wstring(L"ab") + wchar_t(0xD800) + L"cd", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeText<wchar_t> source(c.source);
    Guarded<char> fixed(1024);
    WtoA(source.get(), fixed.data());
    EXPECT_TRUE(fixed.terminated());
    EXPECT_EQ(fixed.text(), c.expected);

    Guarded<char> counted(1024);
    WtoAex(source.get(), counted.data(), 100);
    EXPECT_TRUE(counted.terminated());
    EXPECT_EQ(counted.text(), c.expected);

    Guarded<char> utf8(16);
    WidetoUTF8String(source.get(), utf8.data(), 16);
    EXPECT_EQ(utf8.text(), c.expected);
    EXPECT_TRUE(utf8.untouchedFrom(16));
    EXPECT_EQ(WidetoUTF8String(source.get(), nullptr, 0),
              static_cast<int>(std::string(c.expected).size()));
  }
}

// size is the destination's size in bytes; a negative size is the same size
// without the terminator set in advance at its last byte.
TEST_F(Conversions, WidetoUTF8StringCases) {
  struct Case {
    const char* name;
    bool nullSource;
    int size;
    int result;
    const char* expected;  // null: nothing may be written
  };
  const Case cases[] = {
      {"fits", false, 16, 15, "Grüße"},
      {"cut before a character that does not fit", false, 4, 3, "Gr"},
      {"room for the terminator only", false, 1, 0, ""},
      {"size 0 writes nothing", false, 0, 0, nullptr},
      {"negative size fits", false, -16, 15, "Grüße"},
      {"negative size cut", false, -4, 3, "Gr"},
      {"null source", true, 10, 0, ""},
      {"null source, negative size", true, -3, 0, ""},
      {"null source, size 0", true, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t capacity = static_cast<size_t>(c.size < 0 ? -c.size : c.size);
    Guarded<char> out(capacity);
    EXPECT_EQ(WidetoUTF8String(c.nullSource ? nullptr : L"Grüße", out.data(), c.size), c.result);
    if (c.expected == nullptr) {
      EXPECT_TRUE(out.untouchedFrom(0));
      continue;
    }
    EXPECT_EQ(out.text(), c.expected);
    const size_t written = std::string(c.expected).size() + 1;
    if (c.nullSource) {
      EXPECT_TRUE(out.untouchedFrom(1));
    } else if (c.size > 0) {
      EXPECT_EQ(out[capacity - 1], '\0');
      EXPECT_TRUE(out.untouchedFrom(capacity));
      EXPECT_TRUE(out.untouchedBetween(written, capacity - 1));
    } else {
      // Nothing but the text and its terminator, so the last byte keeps its value
      // when the text is short.
      EXPECT_TRUE(out.untouchedFrom(written));
    }
  }
}

TEST_F(Conversions, WidetoUTF8StringCountsWithoutADestination) {
  EXPECT_EQ(WidetoUTF8String(kWide, nullptr, 0), static_cast<int>(std::strlen(kNarrow)));
  EXPECT_EQ(WidetoUTF8String(kWide, nullptr, 5), static_cast<int>(std::strlen(kNarrow)));
  EXPECT_EQ(WidetoUTF8String(nullptr, nullptr, 10), 0);
  EXPECT_EQ(WidetoUTF8String(L"", nullptr, 10), 0);
}

TEST_F(Conversions, SizeQueries) {
  EXPECT_EQ(QueryAtoWBufSize("hello"), 20);
  EXPECT_EQ(QueryAtoWBufSize("ü"), 8);  // two bytes
  EXPECT_EQ(QueryAtoWBufSize(""), 0);
  EXPECT_EQ(QueryAtoWBufSize(nullptr), 0);
  EXPECT_EQ(QueryWtoABufSize(L"hello"), 5);
  EXPECT_EQ(QueryWtoABufSize(L"東京"), 2);
  EXPECT_EQ(QueryWtoABufSize(L""), 0);
  EXPECT_EQ(QueryWtoABufSize(nullptr), 0);

  EdgeText<char> narrow(std::string_view("Grüße"));
  EXPECT_EQ(QueryAtoWBufSize(narrow.get()), 28);
  EdgeText<wchar_t> wide(std::wstring_view(L"Grüße"));
  EXPECT_EQ(QueryWtoABufSize(wide.get()), 5);
}

TEST_F(Conversions, FormattedWideText) {
  Guarded<wchar_t> out(32);
  EXPECT_EQ(w5sprintf(out.data(), 32, L"%ls=%d", L"größe", 5), 7);
  EXPECT_EQ(out.text(), L"größe=5");

  // Too long for the destination: the count says so and the text is still
  // terminated inside it.
  Guarded<wchar_t> small(4);
  EXPECT_LT(w5sprintf(small.data(), 4, L"%ls", L"abcdefgh"), 0);
  EXPECT_TRUE(small.terminated());
  EXPECT_TRUE(small.untouchedFrom(4));
}

}  // namespace
