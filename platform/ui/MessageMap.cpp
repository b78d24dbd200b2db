// Finding a message's entry in a map, the same for every backend: a command or a
// notification by its code and control id, any other message by itself.
#include "platform/ui/MessageMap.h"

bool MessageMapEntry::Matches(const Message& msg) const {
    if (msg.message != message) return false;
    if (message == WM_COMMAND || message == WM_NOTIFY) return msg.code == code && msg.id == id;
    return true;
}

const MessageMapEntry* MessageMap::Find(const Message& msg) const {
    for (const MessageMapEntry& entry : entries_)
        if (entry.Matches(msg)) return &entry;
    return nullptr;
}
