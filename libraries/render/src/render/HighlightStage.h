#pragma once

// The outline and fill styles of highlighted selections, the configuration scripts edit them
// through, and the job that creates the stage and sends the configured styles to the scene.

#include <map>
#include <string>

#include "Engine.h"
#include "HighlightStyle.h"
#include "Stage.h"

namespace render {

class Highlight {
public:
    Highlight() = default;
    Highlight(const std::string& selectionName, const HighlightStyle& style)
        : _selectionName(selectionName), _style(style) {}
    std::string _selectionName;
    HighlightStyle _style;
};

class HighlightStage : public TypedStage<Highlight> {
public:
    static const std::string& getName();

    Index addHighlight(const std::string& selectionName, const HighlightStyle& style = HighlightStyle());
    void removeHighlight(Index index) { removeActive(index); }
    Index getHighlightIdBySelection(const std::string& selectionName) const;
    Highlight& editHighlight(Index index) { return editElement(index); }
    const Highlight& getHighlight(Index index) const { return getElement(index); }
};
using HighlightStagePointer = std::shared_ptr<HighlightStage>;

class HighlightStageConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(QString selectionName READ getSelectionName WRITE setSelectionName NOTIFY dirty)
    Q_PROPERTY(bool isOutlineSmooth READ isOutlineSmooth WRITE setOutlineSmooth NOTIFY dirty)
    Q_PROPERTY(float colorR READ getColorR WRITE setColorR NOTIFY dirty)
    Q_PROPERTY(float colorG READ getColorG WRITE setColorG NOTIFY dirty)
    Q_PROPERTY(float colorB READ getColorB WRITE setColorB NOTIFY dirty)
    Q_PROPERTY(float outlineWidth READ getOutlineWidth WRITE setOutlineWidth NOTIFY dirty)
    Q_PROPERTY(float outlineIntensity READ getOutlineIntensity WRITE setOutlineIntensity NOTIFY dirty)
    Q_PROPERTY(float unoccludedFillOpacity READ getUnoccludedFillOpacity WRITE setUnoccludedFillOpacity NOTIFY dirty)
    Q_PROPERTY(float occludedFillOpacity READ getOccludedFillOpacity WRITE setOccludedFillOpacity NOTIFY dirty)

public:
    QString getSelectionName() const { return QString::fromStdString(_selectionName); }
    void setSelectionName(const QString& name);

    bool isOutlineSmooth() const { return editStyle()._isOutlineSmooth; }
    void setOutlineSmooth(bool smooth) {
        edit([&](HighlightStyle& s) { s._isOutlineSmooth = smooth; });
    }
    float getColorR() const { return editStyle()._outlineUnoccluded.color.r; }
    void setColorR(float value) {
        edit([&](HighlightStyle& s) { s._outlineUnoccluded.color.r = value; });
    }
    float getColorG() const { return editStyle()._outlineUnoccluded.color.g; }
    void setColorG(float value) {
        edit([&](HighlightStyle& s) { s._outlineUnoccluded.color.g = value; });
    }
    float getColorB() const { return editStyle()._outlineUnoccluded.color.b; }
    void setColorB(float value) {
        edit([&](HighlightStyle& s) { s._outlineUnoccluded.color.b = value; });
    }
    float getOutlineWidth() const { return editStyle()._outlineWidth; }
    void setOutlineWidth(float value) {
        edit([&](HighlightStyle& s) { s._outlineWidth = value; });
    }
    float getOutlineIntensity() const { return editStyle()._outlineUnoccluded.alpha; }
    void setOutlineIntensity(float value) {
        edit([&](HighlightStyle& s) { s._outlineUnoccluded.alpha = value; });
    }
    float getUnoccludedFillOpacity() const { return editStyle()._fillUnoccluded.alpha; }
    void setUnoccludedFillOpacity(float value) {
        edit([&](HighlightStyle& s) { s._fillUnoccluded.alpha = value; });
    }
    float getOccludedFillOpacity() const { return editStyle()._fillOccluded.alpha; }
    void setOccludedFillOpacity(float value) {
        edit([&](HighlightStyle& s) { s._fillOccluded.alpha = value; });
    }

    // The style of the current selection name; reading inserts the default style too.
    HighlightStyle& editStyle() const { return _styles[_selectionName]; }
    const std::map<std::string, HighlightStyle>& getStyles() const { return _styles; }

Q_SIGNALS:
    void dirty();

private:
    template <class F>
    void edit(F&& change) {
        {
            auto lock = lockValues();
            change(editStyle());
        }
        Q_EMIT dirty();
    }

    std::string _selectionName{"contextOverlayHighlightList"};
    mutable std::map<std::string, HighlightStyle> _styles;
};

class HighlightStageSetup {
public:
    using Config = HighlightStageConfig;
    using JobModel = Job::Model<HighlightStageSetup, Config>;

    void configure(const Config& config) { _styles = config.getStyles(); }
    void run(const RenderContextPointer& renderContext);

private:
    std::map<std::string, HighlightStyle> _styles;
};

} // namespace render
