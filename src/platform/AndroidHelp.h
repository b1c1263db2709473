// AndroidHelp: small helpers over the running activity on Android: dialogs,
// vibration, the installer download dialog, the push alias and the memory
// in use. Off Android they do nothing (GetUseMemory gives 0). Java errors
// reach the caller, except in GetUseMemory.
#pragma once

#include <string>

class AndroidHelp {
 public:
  static void MyShowDialog(const std::string& tips, const std::string& content);
  void MySetVibrator();
  // On-screen logs "DownLoadApk" and "开始已下载：" + path, then the activity's
  // download dialog for the fixed title, text and file name and `path`.
  static void DownLoadApk(const std::string& path);
  static void SetAlias(const std::string& alias);
  // MB in use (truncated) from the main activity class; -1 and an error line
  // on a Java error.
  static int GetUseMemory();
};
