#pragma once

#include <functional>

// The root of every toolkit object: controls, forms and the file-open dialog.
class TObject {
public:
    virtual ~TObject();
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
