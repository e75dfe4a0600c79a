/*
 * Lays children out against a fixed design size: place() records each child with its design
 * rectangle and anchors, and geometryFor() stretches or shifts that rectangle by how far the page
 * differs from the design size. Every resize reapplies this to all recorded children.
 */
#include "app/anchored_page.h"

namespace kelvora {

AnchoredPage::AnchoredPage(QSize designSize, QWidget* parent) : QWidget(parent), design_(designSize) {
    resize(designSize);
}

void AnchoredPage::place(QWidget* child, QRect designRect, Anchors anchors) {
    child->setParent(this);
    placed_.push_back({child, designRect, anchors});
    child->setGeometry(geometryFor(placed_.back()));
}

QRect AnchoredPage::geometryFor(const Placed& p) const {
    QRect r = p.design;
    const int dw = width() - design_.width();
    const int dh = height() - design_.height();
    // On a 600-wide design shown 700 wide, a Right-anchored child 100 wide becomes 200; shrinking
    // clamps widths and heights at 0.
    if (p.anchors & Anchor::Right) r.setWidth(std::max(0, r.width() + dw));
    // Bottom alone moves the child down by the height difference; with TopFixed its top stays and
    // its height stretches instead.
    if (p.anchors & Anchor::Bottom) {
        if (p.anchors & Anchor::TopFixed)
            r.setHeight(std::max(0, r.height() + dh));
        else
            r.moveTop(r.top() + dh);
    }
    return r;
}

void AnchoredPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const Placed& p : placed_) p.widget->setGeometry(geometryFor(p));
}

}  // namespace kelvora
