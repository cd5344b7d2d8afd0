// How TLanguage::TranslateForm sees the components of a Qt window. A window's texts are
// filed under its objectName; each component (any QObject below the window, in creation
// order, QActions and QMenus included) is matched by its objectName and gets its texts
// by kind:
//
//   button      QAbstractButton (the skinned button too): text and tool tip
//   label       QLabel showing text: text and tool tip
//   panel       a widget with a "caption" property (the skinned panel declares one as a
//               Q_PROPERTY; any widget may set it as a dynamic property): caption and
//               tool tip
//   menu item   QAction: text; QMenu (a submenu's item): title
//   image       QLabel showing a pixmap: tool tip only
//   radio group QGroupBox: title, the texts of its radio buttons replaced by the lines of
//               the items text (buttons added or removed to match), tool tip
//   list view   QAbstractItemView with columns (QTreeWidget, QTreeView, QTableView):
//               line i of the items text becomes the caption of column i, for as many
//               lines and columns as both have; then the tool tip
//
// A component may state its kind with the dynamic property "qepKind" ("button", "label",
// "panel", "menuItem", "image", "radioGroup", "listView" or "none"); the skinned classes
// set it when their Qt base class alone would mislead. An empty part of a text is still
// applied: an empty hint clears the tool tip.
#pragma once

class QObject;

namespace qep {

enum class ComponentKind { Button, Label, Panel, MenuItem, Image, RadioGroup, ListView, Other };

ComponentKind KindOfComponent(const QObject& component);

}  // namespace qep
