/*
 * Builds a seeded, repeatable market of orders for a simulated shop platform, together with the
 * calendar, money and status helpers its data and pages use. GenerateMarket runs a Generator,
 * which walks each day of the range and, for each of two shops, draws matched pairs and unmatched
 * customer orders from one Rng. A matched pair is a customer's order with the shop plus the shop's
 * order with a supplier, sent to the same receiver. Every draw advances that Rng, so reordering or
 * adding a draw changes all later data for a seed. Statuses are then patched, expectations filled,
 * and orders sorted newest first and indexed.
 */
#include "Data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>
#include <string_view>

namespace marketsim {

// ---------------------------------------------------------------------------------------------
// Calendar

std::int64_t DaysFromCivil(const Date& date) {
  // Howard Hinnant's days_from_civil: exact for the proleptic Gregorian calendar.
  int y = date.year - (date.month <= 2 ? 1 : 0);
  // The year is shifted so that it runs from March to February, which puts the leap day last, and
  // era is floored toward minus infinity for negative years. Worked: 1970-01-01 uses y = 1969, era
  // 4, yoe 369, doy 306 and doe 135080, and returns 0, so day numbers count from 1970-01-01.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned m = static_cast<unsigned>(date.month);
  const unsigned doy =
      (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(date.day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: 0 gives 1970-01-01 and -1 gives 1969-12-31. The month comes out in
// the March-first count mp and is mapped back, with one year added for January and February.
Date CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  Date out;
  out.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
  out.month = static_cast<int>(m);
  out.day = static_cast<int>(d);
  return out;
}

std::string FormatDate(const Date& date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buf;
}

bool ParseDate(const std::string& text, Date& date) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // sscanf returns 4 when any character follows the day, so "2024-05-01x" fails just as short text
  // does; the leading blanks and signs that %d accepts still pass.
  if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1900 || y > 9999) return false;
  Date candidate{y, m, d};
  // The round trip catches days a month lacks: 2023-02-30 comes back as 2023-03-02, which differs,
  // so it is refused. date is left untouched on every failure.
  Date back = CivilFromDays(DaysFromCivil(candidate));
  if (back.year != y || back.month != m || back.day != d) return false;
  date = candidate;
  return true;
}

Date LocalToday() {
  // Today's date in the machine's time zone, whereas stamps are turned into dates by plain
  // division with no zone.
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string FormatStamp(Stamp stamp) {
  // Stamps are seconds, with day 0 at 1970-01-01. The division is floored by hand because C++
  // truncates toward zero, so -1 gives day -1 and second 86399, printed as 1969-12-31 23:59:59.
  std::int64_t days = stamp / 86400;
  std::int64_t secs = stamp % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  Date d = CivilFromDays(days);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  return buf;
}

Date DateOfStamp(Stamp stamp) {
  std::int64_t days = stamp / 86400;
  // The same floor as in FormatStamp: stamp -1 belongs to 1969-12-31, not to 1970-01-01.
  if (stamp % 86400 < 0) --days;
  return CivilFromDays(days);
}

// ---------------------------------------------------------------------------------------------
// Accounts, money, statuses

std::string Account::nick() const {
  // A name "a:b" has nick "a" and subName "b". The split is at the first colon, and a name without
  // one is its own nick with an empty subName.
  auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

std::string Account::subName() const {
  auto colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(colon + 1);
}

const Order* Market::find(const std::string& id) const {
  auto it = byId.find(id);
  // byId holds positions in orders, so the pointer stays good only while orders is not resized; an
  // unknown id gives nullptr.
  return it == byId.end() ? nullptr : &orders[it->second];
}

const Account* Market::findAccount(const std::string& name) const {
  // A linear scan where the first account whose whole name matches wins, so "a" does not find
  // "a:b".
  for (const auto& a : accounts) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::string Money(std::int64_t cents) {
  // Turns cents into an amount with two decimals: 12345 gives "123.45" and 5 gives "0.05".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return buf;
}

std::string StatusDisplay(int code) {
  // Codes 1 to 5 are the statuses used throughout: 1 shipped, 2 paid, 3 waiting for payment, 4
  // closed, 5 finished. Any other code shows the unknown text.
  switch (code) {
    case 1:
      return "卖家已发货";
    case 2:
      return "买家已付款";
    case 3:
      return "等待买家付款";
    case 4:
      return "交易关闭";
    case 5:
      return "交易成功";
    default:
      return "未知";
  }
}

std::string StatusKey(int code) {
  // Unknown codes map to an empty key, which KeyAdmits matches only through its rule that an empty
  // key admits everything.
  switch (code) {
    case 1:
      return "SEND";
    case 2:
      return "PAID";
    case 3:
      return "NOT_PAID";
    case 4:
      return "DROP";
    case 5:
      return "SUCCESS";
    default:
      return "";
  }
}

bool KeyAdmits(const std::string& key, int code) {
  // An empty key or "ALL" admits every code. Any other key admits only the code whose StatusKey
  // equals it, so "PAID" admits 2 only and an unknown key admits nothing.
  if (key.empty() || key == "ALL") return true;
  return key == StatusKey(code);
}

// ---------------------------------------------------------------------------------------------
// Seeded randomness: our own generator and ranges, so a seed gives the same data with any
// standard library.

namespace {

class Rng {
 public:
  // The seed is mixed with a fixed constant before use. Each next() adds the same odd step to the
  // state and scrambles the sum with xor-shifts and multiplications, so the whole stream depends
  // on the seed alone.
  explicit Rng(std::uint64_t seed) : state_(seed ^ 0x9E3779B97F4A7C15ULL) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 <= value < n
  std::int64_t below(std::int64_t n) {
    // n must be positive, because 0 would divide by zero; the remainder of the 64-bit draw gives a
    // value from 0 to n-1.
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }
  // Inclusive at both ends, so between(2, 3) gives 2 or 3; hi must not be below lo.
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
  // Draws 0 to 99 and is true below p, so percent(30) is true for draws 0 to 29.
  bool percent(int p) { return below(100) < p; }
  template <class C>
  const auto& pick(const C& items) {
    // The index is drawn from the container's size, so the container must not be empty.
    return items[static_cast<std::size_t>(below(static_cast<std::int64_t>(std::size(items))))];
  }
  std::string digits(int count) {
    std::string out;
    // Each character is a separate draw, so digits(8) advances the generator eight times.
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + below(10));
    return out;
  }

 private:
  std::uint64_t state_;
};

std::uint64_t Fnv1a(std::string_view text, std::uint64_t h = 1469598103934665603ULL) {
  // Folds each byte in with an xor and then a multiply. Passing another hash as h chains two texts
  // together, as AccessToken does.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// The name and address tables below are picked by index, so reordering or resizing any of them
// changes every market that a seed produces.
constexpr std::array<const char*, 100> kSurnames = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡",
    "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹",
    "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏",
    "魏", "吕", "丁", "任", "沈", "姚", "卢", "姜", "崔", "钟", "谭", "陆", "汪", "范", "金",
    "石", "廖", "贾", "夏", "韦", "付", "方", "白", "邹", "孟", "熊", "秦", "邱", "江", "尹",
    "薛", "闫", "段", "雷", "侯", "龙", "史", "陶", "黎", "贺", "顾", "毛", "郝", "龚", "邵",
    "万", "钱", "严", "覃", "武", "戴", "莫", "孔", "向", "汤"};
constexpr std::array<const char*, 80> kGiven = {
    "伟",   "芳",   "娜",   "敏",   "静",   "丽",   "强",   "磊",   "军",   "洋",   "勇",   "艳",
    "杰",   "娟",   "涛",   "明",   "超",   "秀英", "霞",   "平",   "刚",   "桂英", "建华", "文",
    "华",   "红",   "玉兰", "建国", "鑫",   "婷",   "雪",   "颖",   "琳",   "晨",   "宇",   "浩",
    "子涵", "欣怡", "梓萱", "思远", "一鸣", "佳琪", "雨桐", "晓东", "海燕", "志强", "俊杰", "美玲",
    "丹丹", "亚楠", "文博", "晓燕", "春梅", "国庆", "立新", "凤英", "嘉怡", "梦瑶", "诗涵", "宏伟",
    "金凤", "淑珍", "振华", "晓丽", "永红", "海波", "小龙", "玲玲", "建军", "慧敏", "鹏",   "倩",
    "帆",   "悦",   "蕾",   "昊",   "楠",   "琦",   "博",   "瑶"};

struct Region {
  const char* province;
  const char* city;
  const char* district;
  const char* zip;
  const char* area;  // telephone area code
};
constexpr std::array<Region, 22> kRegions = {{
    {"浙江省", "杭州市", "西湖区", "310012", "0571"},
    {"浙江省", "宁波市", "鄞州区", "315100", "0574"},
    {"浙江省", "金华市", "义乌市", "322000", "0579"},
    {"上海", "上海市", "浦东新区", "200120", "021"},
    {"上海", "上海市", "闵行区", "201100", "021"},
    {"北京", "北京市", "朝阳区", "100020", "010"},
    {"北京", "北京市", "海淀区", "100080", "010"},
    {"广东省", "深圳市", "南山区", "518052", "0755"},
    {"广东省", "广州市", "天河区", "510620", "020"},
    {"广东省", "东莞市", "南城街道", "523000", "0769"},
    {"江苏省", "南京市", "鼓楼区", "210008", "025"},
    {"江苏省", "苏州市", "工业园区", "215021", "0512"},
    {"四川省", "成都市", "武侯区", "610041", "028"},
    {"湖北省", "武汉市", "洪山区", "430070", "027"},
    {"福建省", "厦门市", "思明区", "361001", "0592"},
    {"山东省", "青岛市", "市南区", "266071", "0532"},
    {"陕西省", "西安市", "雁塔区", "710061", "029"},
    {"湖南省", "长沙市", "岳麓区", "410013", "0731"},
    {"河南省", "郑州市", "金水区", "450003", "0371"},
    {"重庆", "重庆市", "渝北区", "401147", "023"},
    {"天津", "天津市", "南开区", "300071", "022"},
    {"安徽省", "合肥市", "蜀山区", "230031", "0551"},
}};
constexpr std::array<const char*, 30> kRoads = {
    "文三路",   "人民路", "解放路", "中山路", "建设路",   "科技路", "长江路", "南京西路",
    "天府大道", "延安路", "学院路", "幸福路", "和平路",   "新华路", "青年路", "滨江大道",
    "创业路",   "东风路", "光明路", "胜利路", "迎宾大道", "体育路", "朝阳路", "湖滨路",
    "复兴路",   "黄河路", "华山路", "桂花路", "金沙路",   "望江路"};
constexpr std::array<const char*, 16> kPlaces = {
    "阳光花园", "金色家园",   "翠苑小区",     "绿城桂花园", "万科城",   "保利花园",
    "世纪新城", "锦绣江南",   "华润置地广场", "时代广场",   "国贸大厦", "海创园",
    "科技园",   "新天地公寓", "东方明珠苑",   "紫金公寓"};
// A few street details with an apostrophe, as shoppers write them.
constexpr std::array<const char*, 4> kApostrophePlaces = {"(Sam's Club对面)", "McDonald's旁边",
                                                          "(Domino's比萨楼上)", "O'Park创意园"};
constexpr std::array<const char*, 36> kMobilePrefixes = {
    "130", "131", "132", "133", "134", "135", "136", "137", "138", "139", "150", "151",
    "152", "153", "155", "156", "157", "158", "159", "166", "173", "175", "176", "177",
    "180", "181", "182", "183", "185", "186", "187", "188", "189", "191", "198", "199"};

// An EMS number in the postal S10 form from "E" and 11 random digits: a second letter, eight
// serial digits, their check digit (weights 8 6 4 2 3 5 9 7, 11 minus the sum modulo 11; 10 is
// written 0, 11 is written 5) and the country code.
std::string S10Number(const std::string& drawn) {
  // Worked: drawn "E12345678901" gives digits "12345678901", letter 'A' + 12 = 'M', serial
  // "34567890" and weighted sum 222. Since 222 mod 11 = 2, the check digit is 9, giving
  // "EM345678909CN". The last drawn digit is unused, and drawn needs at least ten digits after its
  // first character.
  const std::string digits = drawn.substr(1);
  const char letter = static_cast<char>('A' + ((digits[0] - '0') * 10 + (digits[1] - '0')) % 26);
  const std::string serial = digits.substr(2, 8);
  static constexpr int kWeights[8] = {8, 6, 4, 2, 3, 5, 9, 7};
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += (serial[static_cast<std::size_t>(i)] - '0') * kWeights[i];
  int check = 11 - sum % 11;
  if (check == 10) check = 0;
  if (check == 11) check = 5;
  return std::string("E") + letter + serial + static_cast<char>('0' + check) + "CN";
}

struct Courier {
  const char* name;
  const char* prefix;
  // prefix and digits give the tracking number's shape, and weight is the courier's share in
  // ShipWith's weighted draw.
  int digits;
  int weight;
};
// The couriers a Chinese shop meets, with tracking numbers of their usual shape.
constexpr std::array<Courier, 10> kCouriers = {{
    {"中通快递", "75", 12, 22},
    {"圆通速递", "YT", 13, 20},
    {"韵达快递", "43", 11, 16},
    {"申通快递", "773", 12, 12},
    {"顺丰速运", "SF", 13, 10},
    {"极兔速递", "JT", 13, 8},
    {"邮政快递包裹", "98", 11, 5},
    {"EMS", "E", 11, 3},  // the S10 form: see ShipWith
    {"京东物流", "JDX", 12, 3},
    {"德邦快递", "DPK", 12, 1},
}};

struct Item {
  const char* title;
  int costCents;  // the supplier's price
};
constexpr std::array<Item, 20> kItems = {{
    {"夏季纯棉短袖T恤男宽松圆领半袖", 2990},
    {"北欧ins风陶瓷马克杯带盖勺", 1850},
    {"20000毫安大容量充电宝快充", 6900},
    {"iPhone15手机壳硅胶防摔全包", 990},
    {"加厚珊瑚绒毛毯冬季午睡毯", 4580},
    {"316不锈钢保温杯大容量", 3900},
    {"儿童益智木质拼图3-6岁", 2560},
    {"女士真皮单肩斜挎包", 12800},
    {"无线蓝牙耳机降噪入耳式", 8900},
    {"瑜伽垫加厚防滑初学者", 3500},
    {"家用硅胶锅铲厨具五件套", 2280},
    {"懒人沙发单人卧室小沙发", 15900},
    {"led护眼台灯学生宿舍", 4290},
    {"收纳箱塑料特大号带盖", 1990},
    {"老北京布鞋男软底休闲", 3990},
    {"冰丝凉席三件套可折叠", 8800},
    {"宠物猫抓板瓦楞纸猫窝", 1580},
    {"手工红糖姜茶独立小包装", 1290},
    {"车载手机支架出风口", 1190},
    {"雨伞全自动折叠晴雨两用", 2690},
}};
constexpr std::array<Item, 4> kVirtualItems = {{
    {"中国移动话费充值100元快充", 9850},
    {"腾讯视频VIP会员月卡", 1500},
    {"网易云音乐黑胶VIP年卡", 12800},
    {"Steam钱包充值卡50元", 4800},
}};
constexpr std::array<const char*, 8> kTaobaoSuppliers = {
    "义乌小商品批发城", "杭州四季青女装源头厂", "佛山家居百货仓", "深圳数码配件工厂店",
    "温州鞋业直供店",   "潮州陶瓷礼品坊",       "临沂日用品批发", "东莞玩具厂家直销"};
constexpr std::array<const char*, 5> kTmallSuppliers = {
    "南极人官方旗舰店", "苏泊尔官方旗舰店", "三只松鼠旗舰店", "小米官方旗舰店", "良品铺子旗舰店"};
constexpr std::array<const char*, 4> kVirtualSuppliers = {"速充话费专营店", "数字会员卡券小铺",
                                                          "游戏点卡直充店", "礼品卡券中心"};
constexpr std::array<const char*, 16> kNickWords = {
    "快乐的", "阳光", "一只",   "爱吃鱼的", "小小",   "温柔的", "追风的", "安静的",
    "会飞的", "开心", "爱笑的", "甜甜的",   "努力的", "慢慢",   "简单",   "淡定的"};
constexpr std::array<const char*, 16> kNickNouns = {
    "小猪", "女孩", "懒猫咪", "小熊", "兔子", "蜗牛", "少年", "橙子",
    "星星", "土豆", "小鹿",   "饼干", "鱼丸", "豆豆", "云朵", "企鹅"};
constexpr std::array<const char*, 12> kPinyin = {"wang",  "li",   "zhang", "liu",  "chen", "yang",
                                                 "huang", "zhao", "wu",    "zhou", "xu",   "sun"};
constexpr std::array<const char*, 12> kEnglish = {"jessica", "kevin", "lucy",  "tony",
                                                  "amy",     "jack",  "cindy", "leo",
                                                  "mia",     "eric",  "coco",  "sunny"};

// nick is the selling account, and layout is the page form that the shop's customer orders use.
struct Shop {
  std::string nick;
  std::string buyerNick;  // the buyer account that buys this shop's goods from the suppliers
  Layout layout;
};

// One Generator makes one market. Its id, name, mobile and nick sets keep those values unique
// across the whole market, and Run must set endOfToday_ before any shipment is drawn.
class Generator {
 public:
  Generator(std::uint64_t seed, int days, const Date& today)
      : rng_(seed), days_(days), today_(today) {}

  Market Run(std::uint64_t seed);

 private:
  std::string NewOrderId();
  std::string NewName();
  std::string NewMobile();
  std::string NewCustomerNick();
  Receiver NewReceiver(AddressForm& form);
  void ShipWith(Order& order, Stamp earliest, Stamp latest);
  std::string LinkText(const Order& order);
  Stamp TimeOn(std::int64_t day, int fromHour, int toHour);

  Rng rng_;
  int days_;
  Date today_;
  std::set<std::string> ids_, names_, mobiles_, nicks_;
  Stamp endOfToday_ = 0;
};

std::string Generator::NewOrderId() {
  for (;;) {
    // Ids are 19 digits whose first digit is 1 to 3; an id that clashes with an earlier one is
    // drawn again, which uses up more draws.
    std::string id = std::to_string(rng_.between(1, 3)) + rng_.digits(18);
    if (ids_.insert(id).second) return id;
  }
}

std::string Generator::NewName() {
  for (;;) {
    // A surname plus one given name, with a second given name in 30% of draws. A name already used
    // is drawn again, so every receiver in the market has a different name.
    std::string name = std::string(rng_.pick(kSurnames)) + rng_.pick(kGiven);
    if (rng_.percent(30)) name += rng_.pick(kGiven);
    if (names_.insert(name).second) return name;
  }
}

std::string Generator::NewMobile() {
  for (;;) {
    // A three-digit prefix plus eight digits gives an 11-digit mobile, unique across the market.
    std::string mobile = std::string(rng_.pick(kMobilePrefixes)) + rng_.digits(8);
    if (mobiles_.insert(mobile).second) return mobile;
  }
}

std::string Generator::NewCustomerNick() {
  for (;;) {
    std::string nick;
    // Four nick shapes, each with equal chance; a duplicate nick is drawn again.
    switch (rng_.below(4)) {
      case 0:
        nick = "tb" + rng_.digits(8) + "_" + std::to_string(rng_.between(2012, 2023));
        break;
      case 1:
        nick = std::string(rng_.pick(kNickWords)) + rng_.pick(kNickNouns) + rng_.digits(3);
        break;
      case 2:
        nick = std::string(rng_.pick(kPinyin)) + rng_.pick(kPinyin) + rng_.digits(4);
        break;
      default:
        nick = std::string(rng_.pick(kEnglish)) + "_" + rng_.pick(kPinyin) + rng_.digits(2);
        break;
    }
    if (nicks_.insert(nick).second) return nick;
  }
}

Receiver Generator::NewReceiver(AddressForm& form) {
  Receiver r;
  r.name = NewName();
  r.mobile = NewMobile();
  // 6% of mobiles carry "86-" and are then 14 characters long, which sends them to the longer
  // Tmall line in RenderAddress.
  if (rng_.percent(6)) r.mobile = "86-" + r.mobile;
  const Region& region = rng_.pick(kRegions);
  r.province = region.province;
  r.city = region.city;
  r.district = region.district;
  r.zip = region.zip;
  if (rng_.percent(25)) {
    // Only 25% of receivers have a landline. A three-character area code gets eight digits (a
    // first digit of 2 to 8 plus seven more), while a four-character code gets seven.
    r.phone = std::string(region.area) + "-" + std::to_string(rng_.between(2, 8)) +
              rng_.digits(std::string_view(region.area).size() == 3 ? 7 : 6);
  }
  r.street = std::string(rng_.pick(kRoads)) + std::to_string(rng_.between(1, 999)) + "号";
  if (rng_.percent(60)) {
    r.street += std::string(rng_.pick(kPlaces)) + std::to_string(rng_.between(1, 30)) + "幢" +
                std::to_string(rng_.between(1, 6)) + "单元" + std::to_string(rng_.between(1, 28)) +
                "0" + std::to_string(rng_.between(1, 6)) + "室";
  }
  // Some of these details contain an ASCII blank, which the hasBlank test below has to see.
  if (rng_.percent(4)) r.street += rng_.pick(kApostrophePlaces);
  bool hasBlank = r.street.find(' ') != std::string::npos;
  // The form sets which separators the receiver line uses. A phone needs Comma5, the only short
  // form with a phone slot. Blank3 splits on blanks, so a street that contains a blank would add
  // parts and never gets that form. All other receivers are split evenly between Comma4 and
  // Comma5.
  if (!r.phone.empty()) {
    form = AddressForm::Comma5;
  } else if (!hasBlank && rng_.percent(12)) {
    form = AddressForm::Blank3;
  } else {
    form = rng_.percent(50) ? AddressForm::Comma4 : AddressForm::Comma5;
  }
  return r;
}

Stamp Generator::TimeOn(std::int64_t day, int fromHour, int toHour) {
  // A second of the given day number from fromHour:00:00 up to just before toHour:00:00, with no
  // time zone; TimeOn(d, 8, 21) falls between 08:00:00 and 20:59:59.
  return day * 86400 + rng_.between(fromHour * 3600, toHour * 3600 - 1);
}

void Generator::ShipWith(Order& order, Stamp earliest, Stamp latest) {
  // A window that starts after today leaves the order unshipped. Otherwise the ship time is drawn
  // and clamped to 23:59:59 today, so no shipment lies in the future.
  if (earliest > endOfToday_) return;
  order.shipTime = std::min<Stamp>(rng_.between(earliest, latest), endOfToday_);
  // Virtual goods get a ship time but no courier and no tracking number.
  if (order.virtualGoods) return;
  int total = 0;
  for (const auto& c : kCouriers) total += c.weight;
  // A weighted draw where the weights sum to 100. A roll of 45 passes the first courier (0 to 21)
  // and the second (22 to 41) and lands in the third, whose weight of 16 covers rolls 42 to 57.
  int roll = static_cast<int>(rng_.below(total));
  for (const auto& c : kCouriers) {
    if (roll < c.weight) {
      order.courier = c.name;
      order.trackingNo = std::string(c.prefix) + rng_.digits(c.digits);
      // The S10 courier's drawn "E" plus eleven digits are reshaped into the S10 form.
      if (order.courier == "EMS") order.trackingNo = S10Number(order.trackingNo);
      return;
    }
    roll -= c.weight;
  }
}

std::string Generator::LinkText(const Order& order) {
  // Only shipped orders (status 1) vary. Physical goods show a logistics line in 15% of sold and
  // 45% of bought orders and the plain shipped text otherwise.
  if (order.status != 1) return StatusDisplay(order.status);
  static constexpr std::array<const char*, 3> kLogistics = {"物流运输中", "快件已揽收",
                                                            "快件已签收"};
  int share = order.sold ? 15 : 45;
  if (!order.virtualGoods && rng_.percent(share)) return rng_.pick(kLogistics);
  return "卖家已发货";
}

// Small ranges can leave a list without some status; turn the newest order that can change
// without breaking its story (an unpaid order paid, a paid one closed, ...) into the missing one,
// so every list shows every status.
void EnsureEveryStatus(std::vector<Order>& orders, const std::string& owner, bool sold) {
  // count looks at a single list only: one owner's bought orders or sold orders, as given by the
  // function's arguments.
  auto count = [&](int status) {
    return std::count_if(orders.begin(), orders.end(), [&](const Order& o) {
      return o.sold == sold && o.owner == owner && o.status == status;
    });
  };
  struct Change {
    int to, from;
  };
  // Changes are tried in this order, each only when its target status is absent and its source has
  // at least two orders, so a list never loses the last order of a source status. An earlier
  // change can fill a target, and a later change to the same target is then skipped.
  for (Change ch : {Change{3, 2}, Change{3, 4}, Change{4, 2}, Change{2, 3}, Change{2, 4},
                    Change{1, 5}, Change{5, 1}}) {
    if (count(ch.to) > 0 || count(ch.from) < 2) continue;
    Order* best = nullptr;
    for (auto& o : orders) {
      if (o.sold != sold || o.owner != owner || o.status != ch.from) continue;
      // Unmatched orders are preferred over matched ones, and among equals the newest deal wins.
      bool better =
          !best || (best->matchId.empty() == o.matchId.empty() ? o.dealTime > best->dealTime
                                                               : o.matchId.empty());
      if (better) best = &o;
    }
    if (!best) continue;
    best->status = ch.to;
    // An order turned unpaid loses its payment time, and one turned paid without a payment time
    // gets one a minute after its deal.
    if (ch.to == 3) best->payTime = 0;
    if (ch.to == 2 && best->payTime == 0) best->payTime = best->dealTime + 60;
  }
}

// Splits the receiver line the way the detail page is read: full-width commas first, then
// blanks; Tmall pages with nine parts or more carry the mobile in part 2 or part 4.
void SplitReceiverLine(const std::string& addr, bool tmall, Expected& e) {
  // split trims ASCII whitespace from each part and keeps empty parts, so an empty phone between
  // two commas still holds its slot.
  auto split = [](const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
      auto at = text.find(sep, from);
      if (at == std::string::npos) break;
      parts.push_back(text.substr(from, at - from));
      from = at + sep.size();
    }
    parts.push_back(text.substr(from));
    for (auto& p : parts) {
      auto b = p.find_first_not_of(" \t\r\n");
      auto en = p.find_last_not_of(" \t\r\n");
      p = b == std::string::npos ? std::string() : p.substr(b, en - b + 1);
    }
    return parts;
  };
  // The separator is a multi-byte UTF-8 character, so each search goes on from after its whole
  // length.
  auto parts = split(addr, "，");
  auto decimal11 = [](const std::string& s) {
    return s.size() == 11 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The Tmall long form has 9 parts when the mobile is plain (name, mobile, phone, country,
  // province, city, district, street, zip) and 10 when the mobile follows "+86". An 11-digit part
  // 1 tells these apart. Comma5 gives 5 parts and Comma4 gives 4.
  if (tmall && parts.size() >= 9) {
    e.receiverName = parts[0];
    if (decimal11(parts[1])) {
      e.receiverMobile = parts[1];
      e.receiverPhone = parts[2];
    } else {
      e.receiverMobile = parts[3];
      e.receiverPhone = parts[4];
    }
  } else if (parts.size() >= 5) {
    e.receiverName = parts[0];
    e.receiverMobile = parts[1];
    e.receiverPhone = parts[2];
  } else if (parts.size() == 4) {
    e.receiverName = parts[0];
    e.receiverMobile = parts[1];
  } else {
    // Blank3 has no full-width comma, so it arrives here. It splits into exactly three parts
    // because its region is written without blanks, and any other count leaves the receiver fields
    // empty.
    auto blank = split(addr, " ");
    if (blank.size() == 3) {
      e.receiverName = blank[0];
      e.receiverMobile = blank[1];
      e.receiverPhone = blank[2];
    }
  }
}

// The status text each page form states (see Pages.cpp for where it stands).
std::string StepText(int status) {
  // Status 4 and unknown codes have no step text and give an empty string.
  switch (status) {
    case 1:
      return "卖家发货";
    case 2:
      return "买家已付款";
    case 3:
      return "拍下宝贝";
    case 5:
      return "确认收货";
    default:
      return "";
  }
}

void FillExpected(Order& o) {
  Expected& e = o.expect;
  // e is reset first so that any field this order does not set, such as courier, tracking number
  // or ship method, is empty rather than stale. o.status must be 1 to 5, because kMarker is
  // indexed by it.
  e = Expected{};
  bool tmall = o.layout == Layout::Tmall;
  e.doctype = tmall ? 1 : 0;
  e.statusCode = o.status;
  e.bizOrderId = o.id;
  e.dealTime = FormatStamp(o.dealTime);
  e.amount = Money(o.amountCents());
  // With freightNumeric off, "0.00" is expected; Run turns it off only for free freight, so
  // freightCents is 0 then anyway.
  e.freight = o.freightNumeric ? Money(o.freightCents) : "0.00";
  e.shipTime = o.shipped() ? FormatStamp(o.shipTime) : "";
  e.addr = RenderAddress(o);
  // nick is always the buyer and sellerNick the seller, since the owner of a sold order is the
  // seller.
  e.nick = o.sold ? o.other : o.owner;
  e.sellerNick = o.sold ? o.owner : o.other;
  bool physicalShipped = o.shipped() && !o.virtualGoods;
  if (tmall) {
    // Tmall pages state the display text, except that variant 1 closed orders state none. A
    // courier appears only for shipped physical goods, where ship method and courier hold the same
    // name.
    e.statusText = (o.variant == 1 && o.status == 4) ? "" : StatusDisplay(o.status);
    if (physicalShipped) {
      e.shipMethod = o.courier;
      e.courier = o.courier;
      e.trackingNo = o.trackingNo;
    }
  } else {
    if (!o.sold && o.variant != 1) {
      // Bought pages outside variant 1 state a step text, and their closed orders state the closed
      // text only in variant 0. Sold pages and variant 1 use the longer marker texts, left blank
      // for variant 0 sold closed orders.
      e.statusText = o.status == 4 ? (o.variant == 0 ? "交易关闭" : "") : StepText(o.status);
    } else {
      static const char* kMarker[] = {"",
                                      "卖家已发货，等待买家确认",
                                      "买家已付款，等待卖家发货",
                                      "等待买家付款",
                                      "交易关闭",
                                      "交易成功"};
      e.statusText = (o.sold && o.variant == 0 && o.status == 4) ? "" : kMarker[o.status];
    }
    if (o.virtualGoods) {
      // Virtual goods always state the virtual ship method, shipped or not. Physical goods get the
      // express method, courier and tracking number only once they are shipped.
      e.shipMethod = "虚拟物品";
    } else if (physicalShipped) {
      e.shipMethod = "快递";
      e.courier = o.courier;
      e.trackingNo = o.trackingNo;
    }
  }
  // Runs last, on the address just rendered, so the expected receiver fields always come from the
  // line the page shows.
  SplitReceiverLine(e.addr, tmall, e);
}

Market Generator::Run(std::uint64_t seed) {
  Market market;
  market.seed = seed;
  market.today = today_;
  market.days = days_;
  // Six fixed accounts: each shop has its main account and one "nick:sub" account, and the two
  // buyer accounts buy from suppliers on the shops' behalf.
  market.accounts = {
      {"江南采购01", "jn@2024buy", false},      {"tb_hzbuyer88", "Hz88buyer!", false},
      {"鹿鸣小铺", "luming#shop1", true},       {"鹿鸣小铺:小美", "xiaomei2024", true},
      {"柠檬生活旗舰店", "Lemon$store9", true}, {"柠檬生活旗舰店:售后阿柠", "aning8888", true},
  };
  // Each shop is paired with the buyer account that restocks it; the first uses Layout::Taobao and
  // the second Layout::Tmall.
  const std::array<Shop, 2> shops = {{{"鹿鸣小铺", "江南采购01", Layout::Taobao},
                                      {"柠檬生活旗舰店", "tb_hzbuyer88", Layout::Tmall}}};
  std::int64_t todayNum = DaysFromCivil(today_);
  // The last second of today, which ShipWith and customer ship times are clamped to.
  endOfToday_ = todayNum * 86400 + 86399;
  // days = 1 covers today only, and days = 7 covers today and the six days before it.
  std::int64_t firstDay = todayNum - (days_ - 1);

  std::vector<Order> orders;
  auto variantRoll = [this] {
    auto r = rng_.below(100);
    // Variants 0, 1 and 2 come with chances of 50%, 25% and 25%, and FillExpected uses the variant
    // to choose between page wordings.
    return r < 50 ? 0 : (r < 75 ? 1 : 2);
  };
  for (std::int64_t day = firstDay; day <= todayNum; ++day) {
    std::int64_t age = todayNum - day;
    for (const Shop& shop : shops) {
      // Each shop gets 0 to 3 matched pairs per day.
      int count = static_cast<int>(rng_.between(0, 3));
      for (int n = 0; n < count; ++n) {
        // The customer pays the shop first; the reseller then buys the goods from a supplier
        // and has them sent straight to the customer.
        Order buy;
        buy.sold = false;
        buy.owner = shop.buyerNick;
        // 8% of purchases are virtual goods, which always come from a virtual supplier, in
        // quantity 1 and with no freight. Of the physical purchases, 30% come from a Tmall
        // supplier, whose page uses the Tmall layout.
        buy.virtualGoods = rng_.percent(8);
        const Item& item = buy.virtualGoods ? rng_.pick(kVirtualItems) : rng_.pick(kItems);
        bool tmallSupplier = !buy.virtualGoods && rng_.percent(30);
        buy.other = buy.virtualGoods ? rng_.pick(kVirtualSuppliers)
                                     : (tmallSupplier ? rng_.pick(kTmallSuppliers)
                                                      : rng_.pick(kTaobaoSuppliers));
        buy.layout = tmallSupplier ? Layout::Tmall : Layout::Taobao;
        buy.title = item.title;
        buy.quantity =
            buy.virtualGoods ? 1 : static_cast<int>(rng_.percent(80) ? 1 : rng_.between(2, 3));
        buy.unitCents = item.costCents;
        static constexpr std::array<int, 7> kFreight = {0, 0, 0, 500, 800, 1000, 1250};
        buy.freightCents = buy.virtualGoods ? 0 : rng_.pick(kFreight);
        // The supplier ships straight to the customer, so both orders of a pair share one receiver
        // and start from one address form.
        buy.receiver = NewReceiver(buy.form);
        buy.variant = variantRoll();

        Order sell;
        sell.sold = true;
        sell.owner = shop.nick;
        sell.other = NewCustomerNick();
        sell.layout = shop.layout;
        sell.title = buy.title;
        sell.quantity = buy.quantity;
        sell.virtualGoods = buy.virtualGoods;
        // The resale price is cost plus a 15-45% markup rounded down to 10 cents, plus 90. Worked:
        // a cost of 2990 at 30% gives 2990*30/100 = 897, then /10*10 = 890, so 2990 + 890 + 90 =
        // 3970, shown as 39.70.
        sell.unitCents = buy.unitCents + buy.unitCents * rng_.between(15, 45) / 100 / 10 * 10 + 90;
        sell.freightCents = buy.virtualGoods ? 0 : (rng_.percent(70) ? 0 : 600);
        sell.receiver = buy.receiver;
        sell.form = buy.form;
        sell.variant = variantRoll();

        // Timeline: the customer's deal falls between 08:00 and 21:00, payment follows 20 s to 30
        // min later, and the supplier order is placed 10 to 150 min after the customer's deal.
        sell.dealTime = TimeOn(day, 8, 21);
        buy.dealTime = sell.dealTime + rng_.between(10 * 60, 150 * 60);
        sell.payTime = sell.dealTime + rng_.between(20, 1800);

        // The supplier order's state follows its age.
        int s;
        auto roll = rng_.below(100);
        // Older purchases are mostly finished: at 15 days or more, 80% finished, 10% closed and
        // 10% shipped. From 3 to 14 days they lean to shipped, and in the last three days they are
        // mostly paid, shipped or unpaid.
        if (age >= 15)
          s = roll < 80 ? 5 : (roll < 90 ? 4 : 1);
        else if (age >= 3)
          s = roll < 60 ? 1 : (roll < 85 ? 5 : (roll < 95 ? 4 : 2));
        else
          s = roll < 35 ? 2 : (roll < 70 ? 1 : (roll < 90 ? 3 : 4));
        buy.status = s;
        // Unpaid orders and half of the closed ones keep payTime 0; all others pay 30 s to 15 min
        // after the deal.
        if (s != 3 && !(s == 4 && rng_.percent(50)))
          buy.payTime = buy.dealTime + rng_.between(30, 900);
        if (s == 1 || s == 5) {
          Stamp from = buy.payTime + (buy.virtualGoods ? 60 : 2 * 3600);
          Stamp to = buy.payTime + (buy.virtualGoods ? 900 : 48 * 3600);
          // Virtual goods ship 1 to 15 min after payment and physical goods 2 to 48 h after. A
          // shipped or finished order whose window starts after today is turned back to paid.
          ShipWith(buy, from, to);
          if (!buy.shipped()) buy.status = 2;
        }

        // The customer order waits for the reseller to pass on the tracking number.
        int c = 2;
        // The customer order lags behind its supplier order. A shipped supplier order leaves 70%
        // of customers at paid. Finished becomes finished 70% of the time and shipped otherwise.
        // Closed stays closed 60% of the time and becomes paid otherwise. Every other supplier
        // status leaves the customer at paid.
        if (buy.status == 1)
          c = rng_.percent(70) ? 2 : 1;
        else if (buy.status == 5)
          c = rng_.percent(70) ? 5 : 1;
        else if (buy.status == 4)
          c = rng_.percent(60) ? 4 : 2;
        sell.status = c;
        if (c == 1 || c == 5) {
          // Only reached when the supplier order was shipped; the customer sees its tracking
          // number 10 min to 12 h later, but never after today.
          sell.shipTime = std::min<Stamp>(buy.shipTime + rng_.between(600, 12 * 3600), endOfToday_);
          sell.courier = buy.courier;
          sell.trackingNo = buy.trackingNo;
        }
        // A matched pair shows one receiver line on both sides unless one is a Tmall line; the
        // blank form stays blank on Tmall pages too, so both sides read the same phone.
        if (sell.layout == Layout::Tmall && sell.form != AddressForm::Blank3 && rng_.percent(50)) {
          // Each side of the pair decides with its own draw, so one side can use the long form
          // while the other keeps the short one.
          sell.form = AddressForm::TmallLong;
        }
        if (buy.layout == Layout::Tmall && buy.form != AddressForm::Blank3 && rng_.percent(50)) {
          buy.form = AddressForm::TmallLong;
        }
        // Ids are drawn only after every other draw of the pair, and the two orders point to each
        // other through matchId.
        buy.id = NewOrderId();
        sell.id = NewOrderId();
        buy.matchId = sell.id;
        sell.matchId = buy.id;
        orders.push_back(std::move(buy));
        orders.push_back(std::move(sell));
      }
      // Customer orders with no supplier order yet: unpaid, closed, or paid and waiting.
      int unmatched = age <= 2 ? static_cast<int>(rng_.between(1, 2)) : (rng_.percent(35) ? 1 : 0);
      for (int n = 0; n < unmatched; ++n) {
        Order sell;
        sell.sold = true;
        sell.owner = shop.nick;
        sell.other = NewCustomerNick();
        sell.layout = shop.layout;
        // Always physical goods, priced by the same rule as in matched pairs but with a receiver
        // of their own.
        const Item& item = rng_.pick(kItems);
        sell.title = item.title;
        sell.unitCents =
            item.costCents + item.costCents * rng_.between(15, 45) / 100 / 10 * 10 + 90;
        sell.freightCents = rng_.percent(70) ? 0 : 600;
        sell.receiver = NewReceiver(sell.form);
        if (sell.layout == Layout::Tmall && sell.form != AddressForm::Blank3 && rng_.percent(50)) {
          sell.form = AddressForm::TmallLong;
        }
        sell.variant = variantRoll();
        sell.dealTime = TimeOn(day, 7, 23);
        auto roll = rng_.below(100);
        // 45% unpaid, 30% closed and 25% paid. None of these orders ships, so none gets a courier.
        sell.status = roll < 45 ? 3 : (roll < 75 ? 4 : 2);
        if (age > 2 && sell.status == 3) sell.status = 4;  // unpaid orders close after three days
        if (sell.status == 2) sell.payTime = sell.dealTime + rng_.between(20, 1800);
        sell.id = NewOrderId();
        orders.push_back(std::move(sell));
      }
    }
  }

  // Statuses are patched before list texts and expectations are made, so both of those see the
  // final statuses.
  for (const Shop& shop : shops) {
    EnsureEveryStatus(orders, shop.buyerNick, false);
    EnsureEveryStatus(orders, shop.nick, true);
  }
  for (auto& o : orders) {
    o.listText = LinkText(o);
    // Tmall variant 2 pages with free freight show no freight number. This must come before
    // FillExpected, which reads freightNumeric.
    if (o.layout == Layout::Tmall && o.variant == 2 && o.freightCents == 0)
      o.freightNumeric = false;
    FillExpected(o);
  }
  // Newest deal first; the sort is stable, so orders with equal deal times keep the order they
  // were generated in.
  std::stable_sort(orders.begin(), orders.end(),
                   [](const Order& a, const Order& b) { return a.dealTime > b.dealTime; });
  market.orders = std::move(orders);
  // byId is built after the sort because it stores positions in market.orders.
  for (std::size_t i = 0; i < market.orders.size(); ++i) market.byId[market.orders[i].id] = i;
  return market;
}

}  // namespace

std::string RenderAddress(const Order& order) {
  const Receiver& r = order.receiver;
  const std::string c = "，";
  // The comma forms join parts with full-width commas and write the region with ASCII blanks.
  // Blank3 puts blanks only between name, mobile and region, so its line splits into three parts.
  std::string region = r.province + " " + r.city + " " + r.district + " " + r.street;
  switch (order.form) {
    case AddressForm::Comma5:
      return r.name + c + r.mobile + c + r.phone + c + region + c + r.zip;
    case AddressForm::Comma4:
      return r.name + c + r.mobile + c + region + c + r.zip;
    case AddressForm::Blank3:
      return r.name + " " + r.mobile + " " + r.province + r.city + r.district + r.street;
    case AddressForm::TmallLong: {
      // A plain mobile is 11 characters with no dash. An "86-" mobile takes the longer line, with
      // the country and "+86" before it, where part 1 is not 11 digits.
      bool plain = r.mobile.size() == 11 && r.mobile.find('-') == std::string::npos;
      std::string tail = r.province + c + r.city + c + r.district + c + r.street + c + r.zip;
      if (plain) return r.name + c + r.mobile + c + r.phone + c + "中国大陆" + c + tail;
      return r.name + c + "中国大陆" + c + "+86" + c + r.mobile + c + r.phone + c + tail;
    }
  }
  // Reached only for a form value outside the four cases, and gives an empty line.
  return {};
}

std::string AccessToken(const Market& market, const std::string& nick, const std::string& appKey) {
  char buf[64];
  // The seed starts a hash of "access", which in turn starts a hash of nick|appKey; b then hashes
  // the reversed pair starting from a. The same seed, nick and app key always give the same token:
  // the prefix plus 32 hex digits, 36 characters in all.
  std::uint64_t a = Fnv1a(nick + "|" + appKey, Fnv1a("access", market.seed));
  std::uint64_t b = Fnv1a(appKey + "|" + nick, a);
  std::snprintf(buf, sizeof buf, "6100%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}

std::string RefreshToken(const Market& market, const std::string& nick, const std::string& appKey) {
  char buf[64];
  // Built like AccessToken, but with "refresh" starting the chain and a different prefix.
  std::uint64_t a = Fnv1a(nick + "|" + appKey, Fnv1a("refresh", market.seed));
  std::uint64_t b = Fnv1a(appKey + "|" + nick, a);
  std::snprintf(buf, sizeof buf, "6102%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}

Market GenerateMarket(std::uint64_t seed, int days, const Date& today) {
  // A days value below 1 would leave no day to generate, so it is refused with
  // std::invalid_argument.
  if (days < 1) throw std::invalid_argument("days must be at least 1");
  return Generator(seed, days, today).Run(seed);
}

}  // namespace marketsim
