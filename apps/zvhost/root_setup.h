// Makes the root ready to be served.
#pragma once

namespace zv::apps {

// Makes the root and its folders where they are missing. Throws Failure, naming the folder, for one
// that belongs to another user, that others can write, or that is a symbolic link.
void CreateRootFolders();

// Makes the registry and the settings store from the defaults file where they are missing, and
// checks them where they are not. Throws Failure; a damaged file is left as it is.
void SetUpRoot();

}  // namespace zv::apps
