/*
 * Answers the program's boxes and file dialogs from a queue of expected ones. Each Expect... call
 * appends to the deque. Take records every shown box in boxes_ and matches it against the front
 * entry. Verify reports whatever is still queued, and the destructor calls it too. A mismatch
 * fails the test but still consumes the entry and answers with it; an empty queue fails the test
 * and answers No or an empty path.
 */
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace dovecart::test {
namespace {

// Kind names for failure messages only; the final return covers values outside the enum.
const char* KindName(ScriptedPrompter::Kind kind) {
  switch (kind) {
    case ScriptedPrompter::Kind::Ask:
      return "question";
    case ScriptedPrompter::Kind::Inform:
      return "message";
    case ScriptedPrompter::Kind::OpenFile:
      return "open dialog";
    case ScriptedPrompter::Kind::SaveFile:
      return "save dialog";
  }
  return "?";
}

std::string Describe(const ScriptedPrompter::Box& box) {
  // The icon is printed as its enum number, since no name text for Icon is available here.
  return std::string(KindName(box.kind)) + " [" + box.caption.toStdString() + "] icon " +
         std::to_string(static_cast<int>(box.icon)) + ": " + box.text.toStdString();
}

}  // namespace

ScriptedPrompter::~ScriptedPrompter() {
  Verify();
}

void ScriptedPrompter::ExpectAsk(const QString& caption, Icon icon, const QString& text,
                                 bool answer) {
  // Only Ask entries carry an answer; their path stays empty.
  expected_.push_back({{Kind::Ask, caption, icon, text}, answer, {}});
}

void ScriptedPrompter::ExpectInform(const QString& caption, Icon icon, const QString& text) {
  expected_.push_back({{Kind::Inform, caption, icon, text}, false, {}});
}

void ScriptedPrompter::ExpectOpenFile(const QString& answer) {
  // File dialogs are matched by kind alone, so caption, icon and text are left empty in the entry.
  expected_.push_back({{Kind::OpenFile, {}, Icon::None, {}}, false, answer});
}

void ScriptedPrompter::ExpectSaveFile(const QString& answer) {
  expected_.push_back({{Kind::SaveFile, {}, Icon::None, {}}, false, answer});
}

void ScriptedPrompter::Verify() {
  for (const Expected& e : expected_)
    ADD_FAILURE() << "expected box never came: " << Describe(e.box);
  // Clearing the queue keeps the destructor's own Verify from reporting the same boxes a second
  // time.
  expected_.clear();
}

std::optional<ScriptedPrompter::Expected> ScriptedPrompter::Take(const Box& box) {
  // The box is recorded before any matching, so boxes() also lists unexpected and mismatched
  // boxes.
  boxes_.push_back(box);
  if (expected_.empty()) {
    ADD_FAILURE() << "unexpected " << Describe(box);
    return std::nullopt;
  }
  Expected e = expected_.front();
  expected_.pop_front();
  // Example: an expected Inform with empty text matches any Inform with the same caption and icon.
  // An OpenFile entry matches any open dialog, whatever its title, filter or folder.
  const bool dialog = box.kind == Kind::OpenFile || box.kind == Kind::SaveFile;
  const bool matches = e.box.kind == box.kind &&
                       (dialog || (e.box.caption == box.caption && e.box.icon == box.icon &&
                                   (e.box.text.isEmpty() || e.box.text == box.text)));
  if (!matches) {
    ADD_FAILURE() << "expected " << Describe(e.box) << "\n     got " << Describe(box);
  }
  // The entry is returned even on a mismatch, so the run goes on with the scripted answer.
  return e;
}

bool ScriptedPrompter::ask(QWidget*, const QString& caption, const QString& text, Icon icon) {
  auto e = Take({Kind::Ask, caption, icon, text});
  // With no entry the question is answered No.
  return e && e->answer;
}

void ScriptedPrompter::inform(QWidget*, const QString& caption, const QString& text, Icon icon) {
  Take({Kind::Inform, caption, icon, text});
}

QString ScriptedPrompter::chooseOpenFile(QWidget*, const QString& title, const QString& filter,
                                         const QString& folder) {
  auto e = Take({Kind::OpenFile, {}, Icon::None, title, filter, {}, folder});
  // With no entry the dialog counts as cancelled: an empty path.
  return e ? e->path : QString();
}

QString ScriptedPrompter::chooseSaveFile(QWidget*, const QString& title, const QString& filter,
                                         const QString& folder, const QString& proposedName) {
  auto e = Take({Kind::SaveFile, {}, Icon::None, title, filter, proposedName, folder});
  return e ? e->path : QString();
}

}  // namespace dovecart::test
