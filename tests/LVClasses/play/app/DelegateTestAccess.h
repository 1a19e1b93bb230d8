#pragma once
// What the application delegate's tests reach inside it: the backend, replaced by one that records
// what the shell asks of it.

#include "LVClasses/play/app/ApplicationDelegate.h"

namespace lv {

struct ApplicationDelegateTestAccess {
    static void setBackend(ApplicationDelegate& d, LVBackendServices* backend) { d.setBackend(backend); }
};

}  // namespace lv
