// The window's keys, one row per action: a new shortcut is a new row here. A text field that
// has the focus keeps its own undo and redo keys for its typing.
#include "Application.h"
#include "Unit1.h"

#include <QShortcut>
#include <functional>
#include <initializer_list>

namespace regionlab {

namespace {

// The platform's standard keys for an action with ours beside them, each key once: a key bound
// twice makes its shortcut ambiguous, and an ambiguous shortcut does nothing.
QList<QKeySequence> Keys(QKeySequence::StandardKey standard,
                         std::initializer_list<QKeySequence> own) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    for (const QKeySequence& key : own)
        if (!keys.contains(key))
            keys << key;
    return keys;
}

} // namespace

void TForm1::AddShortcuts() {
    const struct {
        QList<QKeySequence> keys;
        std::function<void()> action;
    } shortcuts[] = {
        {Keys(QKeySequence::Open, {Qt::CTRL | Qt::Key_O}), [this] { BitBtn2Click(BitBtn2); }},
        {{QKeySequence(Qt::Key_F5)}, [this] { BitBtn4Click(BitBtn4); }},
        {Keys(QKeySequence::Undo, {Qt::CTRL | Qt::Key_Z}), [this] { Undo(); }},
        {Keys(QKeySequence::Redo, {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y}),
         [this] { Redo(); }},
        {Keys(QKeySequence::Save, {Qt::CTRL | Qt::Key_S}), [this] { Save(); }},
        {Keys(QKeySequence::SaveAs, {Qt::CTRL | Qt::SHIFT | Qt::Key_S}), [this] { SaveAs(); }},
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, [this] { ShowToolOptions(); }},
    };
    for (const auto& [keys, action] : shortcuts) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        connect(shortcut, &QShortcut::activated, this, [action] { Guarded(action); });
    }
}

} // namespace regionlab
