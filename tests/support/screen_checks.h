#pragma once

#include "support/widget_kit.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <chrono>

#include <gtest/gtest.h>

// What a screenshot test checks of what it drew, besides writing the picture:
// the controls that matter are on screen, whole, apart from each other, and
// their texts fit. Every check gives one line per problem (empty when all
// holds), naming the widget by its key, its class and its text.
//
//   EXPECT_TRUE(kit::drawnWell(&home, {"focus-home", "focus-orb", "focus-dock"}));
namespace kit {

// Where widget lies, in root's coordinates.
QRect rectIn(const QWidget* root, const QWidget* widget);
// The part of widget that it and its ancestors up to root let show; empty
// when widget or one of them is hidden.
QRect shownPart(const QWidget* root, const QWidget* widget);

// widget is shown, not empty, and no ancestor up to root cuts any of it;
// the same for every shown widget below it, except what lies inside a scroll
// area's viewport (it scrolls: only the area itself is checked).
QStringList cutOrHidden(const QWidget* root, const QWidget* widget);
// The pairs of widgets whose rectangles overlap (touching edges do not); a
// widget and one that holds it are not compared.
QStringList overlapping(const QWidget* root, const QList<QWidget*>& widgets);
// The shown labels below root (root included) whose text does not fit in
// them. A label that cuts its text with an ellipsis on purpose counts only
// when strict; then its whole text must show.
QStringList cutTexts(const QWidget* root, bool strict = false);
// The same for the labels below widget, placed in root's coordinates.
QStringList cutTextsBelow(const QWidget* root, const QWidget* widget, bool strict = false);

// What a look by eye would catch of colours: the colour drawn at point
// (widget's coordinates) when widget is grabbed, and how many pixels of its
// rect stand out from ground by more than 60 in lightness (a mark that shows).
QColor drawnColorAt(QWidget* widget, QPoint point);
int pixelsStandingOut(QWidget* widget, const QRect& rect, const QColor& ground);

// All of the above for the widgets of the given keys below root: each is
// found shown, none is cut or hidden, no two overlap, and the texts below
// them fit (elided ones included when strict).
::testing::AssertionResult drawnWell(QWidget* root, const QStringList& keys, bool strict = false);
// drawnWell once the layouts have settled (some of them run on timers of no
// delay): waits until it holds, or until the deadline, then says why not.
::testing::AssertionResult drawnWellOnceLaidOut(QWidget* root, const QStringList& keys, bool strict = false,
                                                std::chrono::milliseconds deadline = kit::kPatience);

} // namespace kit
