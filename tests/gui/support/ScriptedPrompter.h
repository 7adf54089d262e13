#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "ui/Prompter.h"

namespace dovecart::test {

// A Prompter for window tests: every box is recorded; each must have been announced with
// Expect... beforehand, in order, and is answered from there. An unannounced box fails the test
// (and is answered No / cancelled); announced boxes that never came fail it at Verify() or when
// the prompter goes.
class ScriptedPrompter : public Prompter {
 public:
  enum class Kind { Ask, Inform, OpenFile, SaveFile };
  struct Box {
    Kind kind;
    QString caption;
    Icon icon = Icon::None;
    QString text;               // the message, or the dialog's title
    QString filter = {};        // file dialogs: the filter
    QString proposedName = {};  // save dialogs: the file name proposed
    QString folder = {};        // file dialogs: the folder it starts in
  };

  ~ScriptedPrompter() override;

  // A question to answer Yes (true) or No; `text` empty = any text.
  void ExpectAsk(const QString& caption, Icon icon, const QString& text, bool answer);
  // An OK box.
  void ExpectInform(const QString& caption, Icon icon, const QString& text = {});
  // File dialogs, answered with a path ("" = cancelled).
  void ExpectOpenFile(const QString& answer);
  void ExpectSaveFile(const QString& answer);

  // Fails the test for every announced box that has not come.
  void Verify();
  const std::vector<Box>& boxes() const { return boxes_; }
  bool AllShown() const { return expected_.empty(); }

  bool ask(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
  void inform(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;

 protected:
  QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& folder) override;
  QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& folder, const QString& proposedName) override;

 private:
  struct Expected {
    Box box;
    bool answer = false;
    QString path;
  };
  std::optional<Expected> Take(const Box& box);

  std::deque<Expected> expected_;
  std::vector<Box> boxes_;
};

}  // namespace dovecart::test
