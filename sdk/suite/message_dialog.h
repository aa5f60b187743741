// The message dialog of the maker's user-interface library: a component that the program registers.
// It belongs to one thread. A setter answers false when the dialog refuses it; a resource file may
// be null, and must outlive the dialog.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/resource_file.h"
#include "platform/os/desktop.h"

namespace zv {

class IDialogCallback : public IObject {
 public:
  static constexpr Guid kIid = "{517585AD-F4F2-42E0-BF09-6D9232B781F7}"_guid;
  static constexpr DWORD kHelpCommand = 1;

  // A button other than those that close the dialog; from inside ShowModal.
  virtual bool OnDialogCommand(WindowHandle dialog, DWORD command) = 0;
};

class IMessageDialog : public IObject {
 public:
  static constexpr Guid kIid = "{E35CF560-359B-41EF-95F5-F1369D776742}"_guid;

  static constexpr DWORD kBrandIcon = 5020;
  enum class Style : DWORD { kPlain = 0, kWarning = 2 };
  enum class LeftButtons : DWORD { kNone = 0, kHelp = 2 };
  enum class RightButtons : DWORD { kOk = 1, kOkCancel = 2 };

  virtual bool SetIcon(const ResourceFile* resources, DWORD icon) = 0;
  virtual bool SetCaptionId(const ResourceFile* resources, DWORD string) = 0;
  virtual bool SetCaption(TextView text) = 0;
  virtual bool SetText(TextView markup) = 0;  // It knows <br> and &nbsp;.
  virtual bool SetNoteId(const ResourceFile* resources, DWORD string) = 0;
  virtual bool SetStyle(Style style) = 0;
  virtual bool SetHeadingId(const ResourceFile* resources, DWORD string) = 0;
  virtual bool SetHeading(TextView text) = 0;
  virtual bool SetLabelId(const ResourceFile* resources, DWORD string) = 0;
  virtual bool AddChoice(const ResourceFile* resources, DWORD string) = 0;
  virtual bool SelectChoice(int index) = 0;

  // The index of the choice; negative for none.
  virtual int ShowModal(WindowHandle parent) = 0;

  virtual bool SetButtonTextId(const ResourceFile* resources, DWORD string) = 0;
  virtual bool SetCallback(Ref<IDialogCallback> callback) = 0;
  virtual bool SetButtons(LeftButtons left, RightButtons right) = 0;
  virtual bool WasCancelled() = 0;
};

inline constexpr Guid kMessageDialogClass = IMessageDialog::kIid;

}  // namespace zv
