// Writes the starting corpus of every target into a folder, one sub-folder per target, from the
// simulated marketplace's pages and data and from the program's own writers (key files, order
// file encoding): `fuzz_seeds <folder>`. Run by scripts/fuzz before the targets; nothing of it is
// kept in the repository.

#include <QString>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Data.h"
#include "Pages.h"
#include "common/Encode64.h"
#include "common/Gbk.h"
#include "crypto/Des.h"
#include "crypto/Keys.h"
#include "exchange/OrderExchange.h"

namespace fs = std::filesystem;
using namespace marketsim;

namespace {

const std::string kBase = "http://127.0.0.1:8080";  // fuzz::kBase: the targets' endpoints

class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}
  void Add(const std::string& target, const std::string& bytes) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    std::ofstream(folder / ("seed-" + std::to_string(++count_[target])), std::ios::binary) << bytes;
  }
  fs::path Folder(const std::string& target) {
    fs::create_directories(root_ / target);
    return root_ / target;
  }
  const std::map<std::string, int>& Counts() const { return count_; }

 private:
  fs::path root_;
  std::map<std::string, int> count_;
};

// One detail page of each look the simulator gives: layout, marker form, side, address form,
// shipped or not, and the page whose address had not loaded.
void DetailPages(Corpus& corpus, const Market& market) {
  std::set<std::string> looks;
  for (const Order& order : market.orders) {
    const std::string look = std::to_string(static_cast<int>(order.layout)) +
                             std::to_string(order.variant) + std::to_string(order.sold) +
                             std::to_string(static_cast<int>(order.form)) +
                             std::to_string(order.shipped()) + std::to_string(order.virtualGoods);
    if (!looks.insert(look).second) continue;
    const Account* viewer = market.findAccount(order.owner);
    const PageContext ctx{kBase, viewer};
    corpus.Add("detail_page", DetailPage(ctx, order, false));
    if (looks.size() % 4 == 0) corpus.Add("detail_page", DetailPage(ctx, order, true));
  }
}

// List pages of both sides, first, middle and last page, and the sold list past its end; with
// them the links of each page as the download takes them.
void ListPages(Corpus& corpus, const Market& market) {
  for (const bool sold : {false, true}) {
    for (const Account& account : market.accounts) {
      if (account.seller != sold) continue;
      std::vector<const Order*> rows;
      for (const Order& o : market.orders) {
        if (o.sold == sold && o.owner == account.nick()) rows.push_back(&o);
      }
      if (rows.empty()) continue;
      const int pageSize = sold ? 20 : 15;
      const int pages = static_cast<int>((rows.size() + pageSize - 1) / pageSize);
      for (const int page : {1, (pages + 1) / 2, pages, pages + 1}) {
        ListPage list;
        list.total = static_cast<int>(rows.size());
        list.pages = pages;
        list.page = std::min(page, pages);
        list.pastEnd = page > pages;
        list.query = "action=itemlist/QueryAction&event_submit_do_query=1&auctionStatus=ALL";
        std::string links;
        for (int i = (list.page - 1) * pageSize;
             !list.pastEnd && i < std::min(list.total, list.page * pageSize); ++i) {
          const Order* o = rows[static_cast<std::size_t>(i)];
          list.rows.push_back(o);
          links += kBase + DetailPath(*o) + "\t" + o->listText + "\n";
          links += kBase + DetailPath(*o) + "\t订单详情\n";
        }
        const PageContext ctx{kBase, &account};
        corpus.Add("list_page", sold ? SoldListPage(ctx, list) : BoughtListPage(ctx, list));
        if (!links.empty()) corpus.Add("list_link", links);
      }
      break;  // one account of each side
    }
  }
}

// The pages of the sign-in browser, each under its address.
void SignInPages(Corpus& corpus, const Market& market) {
  const PageContext nobody{kBase, nullptr};
  const Account* someone = &market.accounts.front();
  const std::string login = kBase + "/member/login.jhtml";
  LoginForm plain;
  LoginForm refused;
  refused.error = "您输入的密码和账户名不匹配";
  refused.userName = someone->name;
  LoginForm captcha;
  captcha.captcha = true;
  captcha.captchaCode = "8K2F";
  for (const LoginForm* form : {&plain, &refused, &captcha}) {
    corpus.Add("sign_in_page", login + "\n" + LoginPage(nobody, *form));
    corpus.Add("list_page", LoginPage(nobody, *form));  // a lost session in the list stage
  }
  corpus.Add("sign_in_page", kBase + "/my_taobao.htm\n" + MyTaobaoPage({kBase, someone}));
  corpus.Add("sign_in_page", kBase + "/?style=mini&c_isScure=true&quicklogin=true&oslanguage=zh\n" +
                                 PortalPage({kBase, someone}));
  corpus.Add("sign_in_page", kBase + "/ie6.htm\n" + Ie6Page(nobody));
  corpus.Add("sign_in_page",
             kBase + "/missing\n" + MessagePage(nobody, "页面不存在", "您访问的页面不存在。"));
  corpus.Add("detail_page", MessagePage(nobody, "无法查看该订单", "您没有权限查看该订单。"));
}

// Order files of both sides as the import templates have them, in GB18030 and in UTF-8 with its
// byte-order mark, with CR LF, LF and CR line ends.
void OrderFiles(Corpus& corpus, const Market& market) {
  for (const bool sold : {false, true}) {
    std::string text =
        sold ? "订单编号,关联订单,物流方式,物流公司,运单号,收货地址,收货人,手机,电话,识别码\r\n"
             : "订单编号,关联订单,物流方式,物流公司,运单号,收货地址,收货人,手机,电话\r\n";
    int lines = 0;
    for (const Order& o : market.orders) {
      if (o.sold != sold || ++lines > 6) continue;
      std::vector<std::string> fields = {o.id,
                                         o.matchId,
                                         "快递",
                                         o.courier,
                                         o.trackingNo,
                                         RenderAddress(o),
                                         o.receiver.name,
                                         o.receiver.mobile,
                                         o.receiver.phone};
      if (sold && lines % 2 == 0) fields.push_back("1234" + o.id.substr(0, 4));
      std::vector<std::string_view> views(fields.begin(), fields.end());
      dovecart::AppendCsvLine(text, views);
    }
    corpus.Add("order_file", dovecart::EncodeOrderFile(text));
    corpus.Add("order_file", "\xEF\xBB\xBF" + text);
    std::string lf = text;
    std::erase(lf, '\r');
    corpus.Add("order_file", lf);
  }
}

// Key files as mkdb writes them, and the texts and ciphers of the program's own encodings.
void KeysAndCiphers(Corpus& corpus) {
  const std::string password = dovecart::GenerateDbPassword();
  const dovecart::KeyMaterial keys = dovecart::GenerateKeyMaterial(password);
  dovecart::WriteKeyFile((corpus.Folder("key_file") / "seed-mkdb").string(), keys);
  const std::string sealed = dovecart::Encode64(dovecart::DesEncipher(password, "key text"));
  corpus.Add("decode64", keys.piece1 + keys.piece2 + keys.piece3 + keys.piece4);
  corpus.Add("decode64", keys.sealedDbPassword);
  corpus.Add("decode64", sealed + "!" + sealed);
  const std::string account = dovecart::EncipherAccountPassword(keys, "买家", "密码1234");
  corpus.Add("decode64", account);
  // des_decipher reads its key up to a backslash and another character (a doubled backslash
  // stands for one), then the cipher text.
  auto keyThenCipher = [](const std::string& key, const std::string& cipher) {
    std::string out;
    for (char c : key) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "\\;" + cipher;
  };
  const std::string key = dovecart::SystemKeyText(keys);
  corpus.Add("des_decipher", keyThenCipher(key, dovecart::Decode64(keys.sealedDbPassword)));
  corpus.Add("des_decipher",
             keyThenCipher("12345678", dovecart::DesEncipher("淘宝账号的密码", "12345678")));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <folder>\n";
    return 2;
  }
  Corpus corpus{fs::path(argv[1])};
  const Market market = GenerateMarket(20261213, 60, Date{2026, 12, 13});
  DetailPages(corpus, market);
  ListPages(corpus, market);
  SignInPages(corpus, market);
  OrderFiles(corpus, market);
  KeysAndCiphers(corpus);
  corpus.Add("tips_text", dovecart::Utf8ToGbk(TipsText()));
  for (const auto& [target, count] : corpus.Counts()) {
    std::cout << target << ": " << count << " seeds\n";
  }
  return 0;
}
