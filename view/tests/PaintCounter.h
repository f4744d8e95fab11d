// Test support: counts the paint events a widget receives, to tell whether it repainted, and
// gathers the area they asked for.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    QRegion area;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++count;
            area += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};
