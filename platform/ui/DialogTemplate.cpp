// The table of the application's dialog templates, by number, shared by every backend.
#include "platform/ui/DialogTemplate.h"

#include <map>
#include <mutex>

namespace {

struct TemplateTable {
    std::mutex mu;
    std::map<int, const DialogTemplate*> byId;
};

TemplateTable& Table() {
    static TemplateTable table;
    return table;
}

}  // namespace

bool RegisterDialogTemplates(std::span<const DialogTemplate* const> templates) {
    TemplateTable& table = Table();
    std::lock_guard lock(table.mu);
    bool all = true;
    for (const DialogTemplate* t : templates) {
        if (t == nullptr) {
            all = false;
            continue;
        }
        const auto [it, added] = table.byId.emplace(t->id, t);
        if (!added && it->second != t) all = false;  // the same template again is no clash
    }
    return all;
}

const DialogTemplate* FindDialogTemplate(int id) {
    TemplateTable& table = Table();
    std::lock_guard lock(table.mu);
    const auto it = table.byId.find(id);
    return it == table.byId.end() ? nullptr : it->second;
}
