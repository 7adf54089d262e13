#include "updater/TfrmUpdate.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <climits>
#include <optional>

#include "store/Version.h"
#include "ui/AppContext.h"
#include "ui/Http.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"
#include "updater/FileReplace.h"
#include "updater/ReleaseSignature.h"
#include "updater/UpdateCore.h"

namespace dovecart {

namespace {

const QString kCaption = QStringLiteral("在线升级");
const QString kDone = QStringLiteral("完成");
const QString kNetworkFailed = QStringLiteral("失败-HTTP 网络出错或源文件不存在.");
const QString kCheckFailed = QStringLiteral("失败-文件校验未通过.");
const QString kReplaceFailed = QStringLiteral("失败-无法替换主程序文件.");
const QString kTooLarge = QStringLiteral("失败-更新文件超过大小上限.");
const QString kServerUnreachable = QStringLiteral("无法连接升级服务器，请检查网络后重试.");
const QString kAlreadyRunning = QStringLiteral("升级程序已经在运行,请等它完成后再试.");

// Time limits of the requests (each for the whole request): the page and the length are small;
// the download may be large on a slow line (a stalled one fails sooner: UpdateContext).
constexpr int kPageTimeoutMs = 30000;
constexpr int kDownloadTimeoutMs = 30 * 60 * 1000;
constexpr qint64 kVersionPageLimit = 4096;
constexpr qint64 kSignatureLimit = 4096;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TfrmUpdate::TfrmUpdate(UpdateContext context, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ctx_(std::move(context)) {
  setObjectName("frmUpdate");
  setWindowTitle(QStringLiteral("Quorvex软件升级"));
  setFixedSize(481, 386);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);

  auto* header = Named(new QFrame(this), "PanelHeader");
  header->setAutoFillBackground(true);
  QPalette white = header->palette();
  white.setColor(QPalette::Window, Qt::white);
  header->setPalette(white);
  auto* headerLayout = new QHBoxLayout(header);
  auto* icon = new QLabel(header);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  headerLayout->addWidget(icon);
  auto* headerText = new QVBoxLayout;
  auto* heading =
      Named(PlainLabel(QStringLiteral("Quorvex淘宝批量发货助手在线升级"), header), "LabelHeading");
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  headerText->addWidget(heading);
  title_ = Named(PlainLabel(QStringLiteral("正在等待执行更新"), header), "_Title");
  headerText->addWidget(title_);
  headerLayout->addLayout(headerText, 1);
  layout->addWidget(header);

  // The grid: a heading row and two further rows; row 1 is the download.
  grid_ = Named(new QTableWidget(3, 2, this), "_StringGrid");
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->setColumnWidth(0, 259);
  grid_->setColumnWidth(1, 194);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 2; ++column) grid_->setItem(row, column, new QTableWidgetItem);
  grid_->item(0, 0)->setText(QStringLiteral("下载内容"));
  grid_->item(0, 1)->setText(QStringLiteral("状态"));
  // The download's row wraps its texts and grows to hold them (its first column names the
  // program, the version and the size); the last row holds nothing and is not shown.
  grid_->setWordWrap(true);
  grid_->setRowHidden(2, true);
  auto* gridBox = new QHBoxLayout;
  gridBox->setContentsMargins(8, 0, 8, 0);
  gridBox->addWidget(grid_);
  layout->addLayout(gridBox, 1);

  auto* group = Named(new QGroupBox(QStringLiteral("状态"), this), "GroupBoxState");
  auto* groupLayout = new QVBoxLayout(group);
  msgCaption_ = Named(PlainLabel(QStringLiteral("正在更新"), group), "_MsgCaption");
  msgCaption_->setWordWrap(true);
  groupLayout->addWidget(msgCaption_);
  progress_ = Named(new QProgressBar(group), "_ProgressBar");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  groupLayout->addWidget(progress_);
  auto* groupBox = new QHBoxLayout;
  groupBox->setContentsMargins(8, 0, 8, 0);
  groupBox->addWidget(group);
  layout->addLayout(groupBox);

  cancel_ = Named(new QPushButton(QStringLiteral("取消"), this), "_Cancel");
  connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addSpacing(8);
  layout->addLayout(buttons);

  timer_ = Named(new QTimer(this), "Timer");
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &TfrmUpdate::TimerTimer);

  if (ctx_.programFolder.isEmpty() || !ctx_.programFolder.endsWith('/')) ctx_.programFolder += '/';
}

TfrmUpdate::~TfrmUpdate() = default;

QString TfrmUpdate::MainProgram() const {
  return ctx_.programFolder + QString::fromUtf8(kMainProgramName);
}

void TfrmUpdate::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  if (!runStarted_) timer_->start();
}

void TfrmUpdate::TimerTimer() {
  timer_->stop();
  if (runStarted_) return;
  runStarted_ = true;
  Run();
}

void TfrmUpdate::SetStep(const QString& title, const QString& caption) {
  title_->setText(title);
  title_->repaint();
  msgCaption_->setText(caption);
  msgCaption_->repaint();
}

void TfrmUpdate::SetState(const QString& text) {
  grid_->item(1, 1)->setText(text);
  grid_->resizeRowToContents(1);
  grid_->repaint();
}

bool TfrmUpdate::Request(const QByteArray& method, HttpRequest request, HttpResponse& response) {
  request.acceptUserInput = true;
  inRequest_ = true;
  response = ctx_.http->Send(method, request);
  inRequest_ = false;
  if (closeRequested_) {
    // The user closed the window while the request ran: nothing more is done.
    closeWithoutQuestion_ = true;
    emit RunEnded();
    close();
    return false;
  }
  return true;
}

void TfrmUpdate::Run() {
  Prompter& prompter = *ctx_.prompter;
  if (!QFile::exists(MainProgram())) {
    prompter.warn(this, QStringLiteral("错误"), QStringLiteral("未找到主程序,无法运行升级程序"));
    closeWithoutQuestion_ = true;
    emit RunEnded();
    close();
    return;
  }
  // One Update of a program folder at a time: a second one would fetch and replace the same
  // program. The lock is held until this updater ends.
  lock_ = std::make_unique<FolderLock>(S(ctx_.programFolder + kUpdateLockName));
  if (lock_->state() == FolderLock::State::Busy) {
    prompter.warn(this, kCaption, kAlreadyRunning);
    closeWithoutQuestion_ = true;
    emit RunEnded();
    close();
    return;
  }
  // With the lock no other run is writing: what earlier runs left (a killed one) goes. Without
  // it (a folder where no lock file can be made) each run still writes a file of its own.
  if (lock_->state() == FolderLock::State::Held)
    RemoveStagedLeftovers(S(ctx_.programFolder + kTemporaryName));
  SetStep(QStringLiteral("正在获取服务器更新资料..."), QStringLiteral("正在获取服务器更新资料"));
  progress_->setValue(1);
  grid_->repaint();
  progress_->setValue(100);
  QThread::msleep(500);

  // The version check: a failed request is a failed check, told as such.
  const std::string local = ReadVersionText(S(MainProgram()));
  HttpResponse page;
  HttpRequest pageRequest;
  pageRequest.url = ctx_.webHost + kVersionInfoPath;
  pageRequest.readTimeoutMs = kPageTimeoutMs;
  pageRequest.maxBodyBytes = kVersionPageLimit;
  if (!Request("GET", pageRequest, page)) return;
  if (!page.ok()) return ShowCheckResult(kServerUnreachable, kServerUnreachable, true);
  const QString announced = TrimmedText(QString::fromUtf8(page.body));
  if (!IsNewerVersion(local, S(announced))) {
    return ShowCheckResult(
        QStringLiteral("感谢使用Quorvex淘宝批量发货助手-在线升级．"),
        QStringLiteral(
            "您的计算机的\"Quorvex淘宝批量发货助手\"软件及组件都是最新的，没有可升级文件．"),
        false);
  }
  HttpResponse head;
  HttpRequest headRequest;
  headRequest.url = ctx_.webHost + kDownloadPath;
  headRequest.readTimeoutMs = kPageTimeoutMs;
  if (!Request("HEAD", headRequest, head)) return;
  bool haveLength = false;
  qint64 length = 0;
  for (const auto& [name, value] : head.headers) {
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
      length = value.trimmed().toLongLong(&haveLength);
  }
  if (!head.ok() || !haveLength || length <= 0)
    return ShowCheckResult(kServerUnreachable, kServerUnreachable, true);
  grid_->item(1, 0)->setText(QStringLiteral("Quorvex淘宝批量发货助手 ") + announced +
                             QStringLiteral(" 文件大小:") + Q(SizeText(length)));
  grid_->resizeRowToContents(1);
  if (length > ctx_.releaseCeiling) {
    SetState(kTooLarge);
    return EndRun();
  }
  Download(announced, local, length);
}

void TfrmUpdate::Download(const QString& announced, const std::string& local, qint64 length) {
  SetStep(QStringLiteral("正在下载更新文件..."), QStringLiteral("正在下载更新文件..."));
  SetState(QStringLiteral("下载中(HTTP)..."));
  const QString address = ctx_.webHost + kDownloadPath;

  // The signed statement comes first: a release that may not be installed (another program,
  // another version than announced, not newer, another length) is not downloaded at all.
  HttpResponse signature;
  HttpRequest signatureRequest;
  signatureRequest.url = address + kSignatureSuffix;
  signatureRequest.readTimeoutMs = kPageTimeoutMs;
  signatureRequest.maxBodyBytes = kSignatureLimit;
  if (!Request("GET", signatureRequest, signature)) return;
  const QByteArray key = ReadAll(ctx_.programFolder + kReleaseKeyPath);
  std::optional<ReleaseStatement> statement;
  if (signature.ok()) {
    statement =
        VerifyReleaseStatement(std::string_view(signature.body.constData(), signature.body.size()),
                               std::string_view(key.constData(), key.size()));
  }
  if (!statement || statement->program != kReleaseProgram ||
      !ReleaseFits(statement->version, statement->size, S(announced), local, length)) {
    SetState(kCheckFailed);
    return EndRun();
  }

  // The body goes to a temporary file of this run's own as it arrives; the staged file removes
  // it again unless it is put in place.
  StagedFile staged(S(MainProgram()), S(ctx_.programFolder + kTemporaryName));
  if (!staged.Open().empty()) {
    SetState(kReplaceFailed);
    return EndRun();
  }
  HttpRequest request;
  request.url = address;
  request.readTimeoutMs = kDownloadTimeoutMs;
  request.idleTimeoutMs = ctx_.idleTimeoutMs;
  // A body longer than the announced length is given up as it arrives.
  request.maxBodyBytes = length;
  bool begun = false;
  request.progress = [this, begun](qint64 received, qint64 total) mutable {
    if (!begun && total > 0) {
      begun = true;
      progress_->setRange(0, static_cast<int>(std::min<qint64>(total, INT_MAX)));
      progress_->setValue(0);
    }
    progress_->setValue(static_cast<int>(std::min<qint64>(received, progress_->maximum())));
  };
  request.sink = [&](const char* data, qint64 size) {
    return staged.Write(data, static_cast<std::size_t>(size));
  };
  HttpResponse file;
  if (!Request("GET", request, file)) return;
  if (!staged.Error().empty()) {
    SetState(kReplaceFailed);
    return EndRun();
  }
  // A body short of the announced length is a transfer cut short, whether or not the client
  // noticed the connection's end.
  if ((!file.ok() && file.error != HttpError::TooLarge) ||
      (file.ok() && staged.Written() < length)) {
    SetState(kNetworkFailed);
    return EndRun();
  }
  SetState(QStringLiteral("下载完成,后续处理..."));
  // What is checked is the file that the rename puts in place, read back from the disk, not the
  // bytes that were received: whatever else wrote to it meanwhile is caught here. The program
  // must also carry the version it is signed as, so that the next check compares against what
  // was signed.
  Sha256 digest;
  std::int64_t onDisk = 0;
  const bool readBack = staged.ReadBack([&](const char* data, std::size_t size) {
    digest.Add(data, size);
    onDisk += static_cast<std::int64_t>(size);
    return onDisk <= length;
  });
  if (file.error == HttpError::TooLarge || !readBack || onDisk != length ||
      digest.FinishHex() != statement->sha256 ||
      ParseVersion(ReadVersionText(staged.TemporaryPath())) != ParseVersion(statement->version)) {
    SetState(kCheckFailed);
    return EndRun();
  }
  if (!staged.Commit().empty()) {
    SetState(kReplaceFailed);
    return EndRun();
  }
  progress_->setValue(progress_->maximum());
  SetState(kDone);
  EndRun();
}

void TfrmUpdate::ShowCheckResult(const QString& title, const QString& message, bool failed) {
  SetStep(title, message);
  progress_->hide();
  cancel_->setText(kDone);
  emit RunEnded();
  if (failed) {
    ctx_.prompter->warn(this, kCaption, message);
  } else {
    ctx_.prompter->info(this, kCaption, message);
  }
  close();
}

void TfrmUpdate::EndRun() {
  SetStep(QStringLiteral("执行在线升级完毕."), QStringLiteral("执行在线升级完毕."));
  progress_->hide();
  cancel_->setText(kDone);
  emit RunEnded();
}

void TfrmUpdate::closeEvent(QCloseEvent* event) {
  if (inRequest_) {
    // The request in hand is ended; the run ends as it returns, leaving the old program as it
    // was and no temporary file.
    closeRequested_ = true;
    hide();
    event->ignore();
    ctx_.http->Abort();
    return;
  }
  timer_->stop();
  if (!closeWithoutQuestion_ && cancel_->text() == kDone &&
      ctx_.prompter->ask(
          this, kCaption,
          QStringLiteral("在线升级完成，是否现在运行\"Quorvex淘宝批量发货助手\"?"))) {
    if (ctx_.startProgram) ctx_.startProgram(MainProgram());
  }
  closeWithoutQuestion_ = true;  // one question per run, whatever closes the window again
  QWidget::closeEvent(event);
  emit Closed();
}

}  // namespace dovecart
