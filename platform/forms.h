// Small pieces of the toolkit's form model over Qt widgets: bounds inside a
// parent's client area, hints, and anchors.
//
// Anchors: a child anchored to an edge keeps its distance to that edge of its
// parent when the parent is resized; anchored to both opposite edges it
// stretches. The distances are those at the parent's last size, so a
// position set by the program between two resizes is kept as set.
//
// Threading: GUI thread only.
#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace platform {

// Top-left corner of the parent's client area in its own coordinates: inside
// a group box's frame and below its caption, (0, 0) elsewhere.
QPoint ClientOrigin(const QWidget* parent);

// Places child at left, top (in its parent's client area) with the size given.
void SetBounds(QWidget* child, int left, int top, int width, int height);
int LeftOf(const QWidget* child);
int TopOf(const QWidget* child);
void SetLeft(QWidget* child, int left);
void SetTop(QWidget* child, int top);

// The hint of a control: its tooltip and its status-bar text.
void SetHint(QWidget* w, const QString& hint);

enum Anchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Sets the anchors of child (akLeft | akTop is the default of every control).
void SetAnchors(QWidget* child, int anchors);
int AnchorsOf(const QWidget* child);

// Moves and sizes the anchored children of parent for its current size at
// once, instead of waiting for the resize event (which a hidden widget gets
// only when shown).
void ApplyAnchors(QWidget* parent);

}  // namespace platform
