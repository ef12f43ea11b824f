// Frames a window draws for something hidden, for the tests of an idle
// window.
#pragma once

#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <array>
#include <atomic>
#include <unordered_map>
#include <vector>

namespace zantaro::test {

// Counts the frames a window draws for something hidden. Before each frame's
// synchronisation (the interface thread waits meanwhile) it notes how every
// shown item looks (place, size, opacity, scale, rotation, text, colour,
// source and its status, text cursor); a frame whose note equals the one
// before shows nothing new. The render loop draws one such frame as the last
// animation of a change ends; a second in a row was asked for by something
// hidden, and so is every further one: those are counted. What a painted item
// draws inside itself is not read: count where none changes on screen.
class FramesShowingNothingNew {
public:
    // The first frame is taken to show something new: what it shows may
    // have changed before the count began.
    explicit FramesShowingNothingNew(QQuickWindow* window) : window_(window) {
        syncing_ = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                auto now = lookOf(window_->contentItem());
                showsNew_ = now != look_;
                look_ = std::move(now);
            },
            Qt::DirectConnection);
        swapping_ = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                if (!showsNew_ && lastShowedNothing_) ++count_;
                lastShowedNothing_ = !showsNew_;
                showsNew_ = false;
            },
            Qt::DirectConnection);
    }
    ~FramesShowingNothingNew() {
        QObject::disconnect(syncing_);
        QObject::disconnect(swapping_);
    }

    int count() const { return count_; }

private:
    struct Look {
        const QQuickItem* item;
        QRectF geometry;
        qreal opacity, scale, rotation;
        std::array<QVariant, 5> shown;  // those of `shownProperties` the item has
        bool operator==(const Look&) const = default;
    };
    static constexpr std::array<const char*, 5> shownProperties = {"text", "color", "source", "status", "cursorVisible"};

    std::vector<Look> lookOf(QQuickItem* root) {
        std::vector<Look> look;
        addLook(root, look);
        return look;
    }

    void addLook(QQuickItem* item, std::vector<Look>& look) {
        if (!item->isVisible()) return;
        Look entry{item, QRectF(item->position(), item->size()), item->opacity(), item->scale(), item->rotation(), {}};
        const auto& indices = propertyIndices(item->metaObject());
        for (size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] >= 0) entry.shown[i] = item->metaObject()->property(indices[i]).read(item);
        }
        look.push_back(std::move(entry));
        if (item->opacity() == 0) return;
        for (auto* child : item->childItems()) addLook(child, look);
    }

    const std::array<int, 5>& propertyIndices(const QMetaObject* type) {
        auto [at, added] = indices_.try_emplace(type);
        if (added) {
            for (size_t i = 0; i < at->second.size(); ++i) at->second[i] = type->indexOfProperty(shownProperties[i]);
        }
        return at->second;
    }

    QQuickWindow* window_;
    std::vector<Look> look_;
    std::unordered_map<const QMetaObject*, std::array<int, 5>> indices_;
    bool showsNew_ = false;
    bool lastShowedNothing_ = false;
    std::atomic<int> count_{0};
    QMetaObject::Connection syncing_, swapping_;
};

}  // namespace zantaro::test
