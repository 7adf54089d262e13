// ParseOrderDetail over detail pages of real size. A marketplace detail page's body runs to
// 60-120 KB: the site navigation with its category menus above the order, then recommendation
// lists, the footer's link farm and inline data scripts below it. The pages here are the test
// fixtures of each layout padded with such markup (deterministically), so that missing markers
// cost what they cost on a real page: a pass over all of it.
//
// Goal: under 200 µs per page.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "web/DetailParser.h"

namespace {

// Reads the whole file as raw bytes from tests/fixtures/detail, located relative to this source
// file's own path two folders up; a file that cannot be opened yields an empty string, which the
// benchmark reports as "fixture not found".
std::string ReadFixture(const std::string& name) {
  std::filesystem::path dir =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "detail";
  std::ifstream in(dir / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The padding's link texts and titles are drawn from these words, so the padding is multi-byte
// UTF-8 text like a real page's.
const char* const kWords[] = {"女装",     "男装", "连衣裙", "T恤",  "衬衫", "运动鞋",
                              "手机",     "数码", "家电",   "美妆", "护肤", "零食",
                              "生鲜",     "母婴", "玩具",   "家具", "厨具", "床品",
                              "汽车用品", "图书", "包邮",   "新品", "热卖", "旗舰店"};

class Padding {
 public:
  explicit Padding(unsigned seed) : rng_(seed) {}

  // Pick's bound is inclusive, so the last index is size minus one: 24 words give 0..23.
  std::string Word() { return kWords[Pick(std::size(kWords) - 1)]; }
  // Returns a uniform value in 0..n inclusive; Number passes 9 to get each digit 0..9.
  int Pick(size_t n) { return static_cast<int>(std::uniform_int_distribution<size_t>(0, n)(rng_)); }
  std::string Number(int digits) {
    std::string s;
    for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + Pick(9));
    return s;
  }

  // The category menus of the site navigation.
  std::string Navigation(size_t bytes) {
    std::string out = "<DIV id=J_SiteNavMenu class=site-nav-menu><UL class=menu-list>";
    // Whole menu items are appended until the size reaches `bytes`, so the result overshoots by up
    // to one item; with `bytes` 0 only the wrapping tags remain.
    while (out.size() < bytes) {
      out += "<LI class=menu-item><DIV class=menu-hd><A href=http://www.taobao.com/market/" +
             Number(4) + ".htm title=" + Word() + ">" + Word() + "</A></DIV><DIV class=menu-bd>";
      for (int i = 0; i < 8; ++i) {
        out += "<DL class=menu-group><DT><A href=\"http://s.taobao.com/search?q=" + Word() +
               "&amp;cat=" + Number(8) + "\">" + Word() + "</A></DT><DD><SPAN class=tag>" + Word() +
               "</SPAN></DD></DL>";
      }
      out += "</DIV></LI>\r\n";
    }
    return out + "</UL></DIV>\r\n";
  }

  // Recommendations, the footer and the page's data scripts.
  std::string Trailer(size_t bytes) {
    std::string out = "<DIV id=J_Recommend class=recommend><H3>猜你喜欢</H3><UL class=rec-list>";
    // The budget splits into a half of recommendations, a quarter of footer links up to half +
    // bytes/4, and the remainder as script data.
    size_t half = bytes / 2;
    while (out.size() < half) {
      out +=
          "<LI class=rec-item><A class=pic href=http://item.taobao.com/item.htm?id=" + Number(11) +
          "><IMG src=http://img.alicdn.com/bao/uploaded/i" + Number(1) + "/" + Number(10) +
          ".jpg_160x160.jpg alt=\"" + Word() + " " + Word() +
          "\"></A><P class=title><A href=http://item.taobao.com/item.htm?id=" + Number(11) + ">" +
          Word() + Word() + Word() + " 正品 " + Word() +
          "</A></P><DIV class=price><EM>¥</EM><SPAN class=value>" + Number(3) + ".00</SPAN>" +
          "<SPAN class=sold>月销" + Number(3) + "笔</SPAN></DIV></LI>\r\n";
    }
    out += "</UL></DIV>\r\n<DIV id=footer class=footer><UL class=footer-links>";
    while (out.size() < half + bytes / 4) {
      out += "<LI><A href=http://www.taobao.com/about/" + Number(3) + ".php>" + Word() +
             "</A><SPAN class=sep>|</SPAN></LI>";
    }
    out += "</UL><P class=copyright>© 2003-2014 Taobao.com 版权所有</P></DIV>\r\n";
    out += "<SCRIPT type=text/javascript>window.g_config={\"appId\":" + Number(4) + ",\"items\":[";
    // Each loop appends whole entries, so the trailer may run past `bytes` by up to one entry.
    while (out.size() < bytes) {
      out += "{\"id\":" + Number(11) + ",\"title\":\"" + Word() + Word() + "\",\"price\":\"" +
             Number(3) + ".00\",\"url\":\"//item.taobao.com/item.htm?id=" + Number(11) + "\"},";
    }
    // The empty object after the last entry's trailing comma keeps the array well-formed.
    return out + "{}]};</SCRIPT>\r\n";
  }

 private:
  std::mt19937 rng_;
};

// The fixture with `total` bytes of page around it: a third above the order, the rest below.
std::string PaddedPage(const std::string& fixture, size_t total, unsigned seed) {
  Padding padding(seed);
  // Zero when the fixture is already at least `total`, so no subtraction can wrap.
  size_t extra = total > fixture.size() ? total - fixture.size() : 0;
  std::string page = fixture;
  // The navigation goes right after the first "</DIV>" followed by a newline (seven characters,
  // hence + 7), or at the very start when no such line exists.
  size_t nav = page.find("</DIV>\n");
  nav = nav == std::string::npos ? 0 : nav + 7;
  // For example, a 10 KB fixture with a 60 KB total gives 50 KB extra and about 16.7 KB of
  // navigation.
  page.insert(nav, padding.Navigation(extra / 3));
  size_t end = page.rfind("</BODY>");
  if (end == std::string::npos) end = page.size();
  // The trailer's size is taken from the page after the navigation was inserted, so together they
  // fill up to `total`; it goes before "</BODY>", or at the end when there is none.
  page.insert(end, padding.Trailer(total > page.size() ? total - page.size() : 0));
  return page;
}

struct Layout {
  const char* fixture;
  dovecart::Side side;
};

void BM_ParseOrderDetail(benchmark::State& state, Layout layout) {
  std::string fixture = ReadFixture(layout.fixture);
  if (fixture.empty()) {
    state.SkipWithError("fixture not found");
    return;
  }
  // Eight pages of 60..120 KB.
  std::vector<std::string> pages;
  size_t bytes = 0;
  for (unsigned i = 0; i < 8; ++i) {
    // Sizes run from 60 KB (i = 0) to 60 + 60 = 120 KB (i = 7); the seeds 17..24 make every page
    // different while keeping each run identical.
    pages.push_back(PaddedPage(fixture, 60 * 1024 + i * 60 * 1024 / 7, 17 + i));
    bytes += pages.back().size();
  }
  // The check runs outside the timed loop so that the padding cannot silently turn the measurement
  // into one of the failure path.
  if (dovecart::ParseOrderDetail(pages[0], layout.side, "买家", "卖家").outcome !=
      dovecart::DetailOutcome::Fields) {
    state.SkipWithError("padded page no longer reads as an order");
    return;
  }
  size_t next = 0;
  // The iterations cycle through the eight pages, so the timing is an average over all sizes
  // rather than one page's.
  for (auto _ : state) {
    dovecart::DetailResult r = dovecart::ParseOrderDetail(pages[next], layout.side, "买家", "卖家");
    benchmark::DoNotOptimize(r);
    next = (next + 1) % pages.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Bytes per item are the mean page size, bytes / 8.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (bytes / pages.size())));
  state.counters["page_kb"] = static_cast<double>(bytes / pages.size()) / 1024.0;
}

// One benchmark per layout fixture; each Side must match the side the fixture's page was taken
// from.
BENCHMARK_CAPTURE(BM_ParseOrderDetail, bought_logistics,
                  Layout{"bought_logistics.html", dovecart::Side::Bought})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, bought_labels,
                  Layout{"bought_labels.html", dovecart::Side::Bought})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, bought_lists,
                  Layout{"bought_lists.html", dovecart::Side::Bought})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, bought_virtual,
                  Layout{"bought_virtual.html", dovecart::Side::Bought})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, sold_table, Layout{"sold_table.html", dovecart::Side::Sold})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, sold_summary,
                  Layout{"sold_summary.html", dovecart::Side::Sold})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, sold_loose, Layout{"sold_loose.html", dovecart::Side::Sold})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, tmall_bought,
                  Layout{"tmall_bought.html", dovecart::Side::Bought})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseOrderDetail, tmall_sold, Layout{"tmall_sold.html", dovecart::Side::Sold})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
