#include "config/translate_form.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QRadioButton>
#include <QVariant>
#include <QWidget>

#include "config/language.h"

namespace qep {

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(DisplayText(text)); }

std::optional<ComponentKind> DeclaredKind(const QObject& component) {
  const QVariant declared = component.property("qepKind");
  if (!declared.isValid()) return std::nullopt;
  const QString kind = declared.toString();
  if (kind == QLatin1String("button")) return ComponentKind::Button;
  if (kind == QLatin1String("label")) return ComponentKind::Label;
  if (kind == QLatin1String("panel")) return ComponentKind::Panel;
  if (kind == QLatin1String("menuItem")) return ComponentKind::MenuItem;
  if (kind == QLatin1String("image")) return ComponentKind::Image;
  if (kind == QLatin1String("radioGroup")) return ComponentKind::RadioGroup;
  if (kind == QLatin1String("listView")) return ComponentKind::ListView;
  return ComponentKind::Other;
}

void SetToolTip(QObject& component, const QString& hint) {
  if (auto* widget = qobject_cast<QWidget*>(&component))
    widget->setToolTip(hint);
  else if (auto* action = qobject_cast<QAction*>(&component))
    action->setToolTip(hint);
}

void ApplyRadioItems(QWidget& group, const std::vector<std::string>& lines) {
  QList<QRadioButton*> buttons = group.findChildren<QRadioButton*>(QString(), ::Qt::FindDirectChildrenOnly);
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    if (i < static_cast<qsizetype>(lines.size())) {
      buttons[i]->setText(ToQString(lines[i]));
    } else {
      buttons[i]->hide();
      buttons[i]->setParent(nullptr);
      buttons[i]->deleteLater();
    }
  }
  for (std::size_t i = buttons.size(); i < lines.size(); ++i) {
    auto* button = new QRadioButton(ToQString(lines[i]), &group);  // owned by the group
    if (group.layout()) group.layout()->addWidget(button);
    button->show();
  }
}

void ApplyColumnCaptions(QAbstractItemView& view, const std::vector<std::string>& lines) {
  QAbstractItemModel* model = view.model();
  if (!model) return;
  const int columns = model->columnCount();
  for (int i = 0; i < columns && i < static_cast<int>(lines.size()); ++i)
    model->setHeaderData(i, ::Qt::Horizontal, ToQString(lines[i]));
}

void Apply(QObject& component, const TLangElement& element) {
  const QString caption = ToQString(element.Caption);
  const QString hint = ToQString(element.Hint);
  switch (KindOfComponent(component)) {
    case ComponentKind::Button:
      if (auto* button = qobject_cast<QAbstractButton*>(&component))
        button->setText(caption);
      else
        component.setProperty("caption", caption);
      SetToolTip(component, hint);
      break;
    case ComponentKind::Label:
      if (auto* label = qobject_cast<QLabel*>(&component))
        label->setText(caption);
      else
        component.setProperty("caption", caption);
      SetToolTip(component, hint);
      break;
    case ComponentKind::Panel:
      component.setProperty("caption", caption);
      SetToolTip(component, hint);
      break;
    case ComponentKind::MenuItem:
      if (auto* menu = qobject_cast<QMenu*>(&component))
        menu->setTitle(caption);
      else if (auto* action = qobject_cast<QAction*>(&component))
        action->setText(caption);
      else
        component.setProperty("caption", caption);
      break;
    case ComponentKind::Image:
      SetToolTip(component, hint);
      break;
    case ComponentKind::RadioGroup:
      if (auto* group = qobject_cast<QGroupBox*>(&component)) {
        group->setTitle(caption);
        ApplyRadioItems(*group, SplitTextLines(element.Items));
      } else {
        component.setProperty("caption", caption);
        component.setProperty("items", ToQString(element.Items).split(QLatin1Char('\n')));
      }
      SetToolTip(component, hint);
      break;
    case ComponentKind::ListView:
      if (auto* view = qobject_cast<QAbstractItemView*>(&component))
        ApplyColumnCaptions(*view, SplitTextLines(element.Items));
      SetToolTip(component, hint);
      break;
    case ComponentKind::Other:
      break;
  }
}

}  // namespace

ComponentKind KindOfComponent(const QObject& component) {
  if (auto declared = DeclaredKind(component)) return *declared;
  if (qobject_cast<const QAbstractButton*>(&component)) return ComponentKind::Button;
  if (auto* label = qobject_cast<const QLabel*>(&component))
    return label->pixmap().isNull() ? ComponentKind::Label : ComponentKind::Image;
  if (qobject_cast<const QMenu*>(&component) || qobject_cast<const QAction*>(&component))
    return ComponentKind::MenuItem;
  if (qobject_cast<const QGroupBox*>(&component)) return ComponentKind::RadioGroup;
  if (auto* view = qobject_cast<const QAbstractItemView*>(&component))
    return view->model() && view->model()->columnCount() > 0 ? ComponentKind::ListView : ComponentKind::Other;
  if (component.isWidgetType() && component.property("caption").isValid()) return ComponentKind::Panel;
  return ComponentKind::Other;
}

void TLanguage::TranslateForm(QWidget& window) const {
  const std::string formName = window.objectName().toStdString();
  std::shared_lock lock(mutex_);
  const TLangForm* form = nullptr;
  for (const auto& f : forms_) {
    if (f->Name == formName) {
      form = f.get();
      break;
    }
  }
  if (!form) return;  // the window keeps its design-time texts
  if (const TLangElement* own = Element(*form, "")) window.setWindowTitle(ToQString(own->Caption));
  // Radio groups may add buttons while we walk, so the list is taken first.
  const QList<QObject*> components = window.findChildren<QObject*>();
  for (QObject* component : components) {
    const QString name = component->objectName();
    if (name.isEmpty()) continue;
    if (const TLangElement* element = Element(*form, name.toStdString())) Apply(*component, *element);
  }
}

}  // namespace qep
