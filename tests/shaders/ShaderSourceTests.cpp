#include <algorithm>
#include <set>
#include <stdexcept>

#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <nlohmann/json.hpp>

#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gpu/Backend.h"
#include "gpu/Shader.h"
#include "shaders/Shaders.h"

using namespace shader;

namespace {

// "name=slot" pairs in name order.
QString render(const LocationMap& map) {
    QStringList parts;
    for (const auto& entry : map) {
        parts << QString::fromStdString(entry.first) + "=" + QString::number(entry.second);
    }
    parts.sort();
    return parts.join(' ');
}

// Runs the call and returns the runtime error's message, or "" when nothing was thrown.
template <typename F>
QString errorOf(F call) {
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

Source sourceWith(const std::string& scribe, const std::string& glsl) {
    Source source;
    source.dialectSources[Dialect::glsl450][Variant::Mono].scribe = scribe;
    source.dialectSources[Dialect::glsl450][Variant::Mono].glsl = glsl;
    return source;
}

} // namespace

class ShaderSourceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unknownIds_data();
    void unknownIds();
    void bundleHoldsEveryShader();
    void programList();
    void bindingsAgreeAcrossDialects();
    void blockSizesMatchTheirStructs();
    void sourceSelection();
    void replacements_data();
    void replacements();
    void parse_data();
    void parse();
    void parseErrors_data();
    void parseErrors();
    void merge();
    void inverseKeepsOneName();
    void noContextVersion();
};

void ShaderSourceTests::unknownIds_data() {
    QTest::addColumn<uint32_t>("id");
    QTest::newRow("0") << 0u;
    QTest::newRow("past our own") << 399u;
    QTest::newRow("max") << 0xFFFFFFFFu;
}

void ShaderSourceTests::unknownIds() {
    QFETCH(uint32_t, id);
    const Source& source = Source::get(id);
    QCOMPARE(source.id, Source::INVALID_SHADER);
    QVERIFY(source.name.empty());
    QCOMPARE(errorOf([&] { source.getSource(Dialect::glsl450, Variant::Mono); }), QString("Dialect source not found"));
    QCOMPARE(errorOf([&] { dialectPath(Dialect(7)); }), QString("Invalid dialect"));
}

void ShaderSourceTests::bundleHoldsEveryShader() {
    QCOMPARE(allShaders().size(), size_t(397));
    QCOMPARE(Source::get(5).name, std::string("DrawUnitQuadTexcoord.vert"));
    QCOMPARE(Source::get(397).name, std::string("textured_particle_shadow.frag"));
    // Our own shaders come after the catalogue, found by id but not listed with it.
    QCOMPARE(Source::get(DRAW_QUAD_VOLUME_PIXEL_SHADER).name, std::string("drawQuadVolume.frag"));
    QVERIFY(!Source::get(DRAW_QUAD_VOLUME_PIXEL_SHADER).getSource(Dialect::glsl410, Variant::Stereo).empty());
    int vertex = 0;
    for (const uint32_t id : allShaders()) {
        const Source& source = Source::get(id);
        QCOMPARE(source.id, id);
        vertex += QString::fromStdString(source.name).endsWith(".vert");
        for (const Dialect dialect : allDialects()) {
            for (const Variant variant : allVariants()) {
                const DialectVariantSource& record = source.getDialectVariantSource(dialect, variant);
                QVERIFY2(record.spirv.size() > 20 && record.spirv[0] == 0x03 && record.spirv[3] == 0x07,
                         source.name.c_str());
                const std::string version = dialect == Dialect::glsl450 ? "#version 450" : "#version 410";
                QCOMPARE(record.glsl.compare(0, version.size(), version), 0);
                QCOMPARE(record.scribe.compare(0, version.size(), version), 0);
                QCOMPARE(record.scribe.find("#define GPU_TRANSFORM_IS_STEREO") != std::string::npos,
                         variant == Variant::Stereo);
                if (dialect == Dialect::glsl410) {
                    QVERIFY2(record.glsl.find("binding") == std::string::npos, source.name.c_str());
                }
            }
        }
    }
    QCOMPARE(vertex, 94);
}

void ShaderSourceTests::programList() {
    const auto& programs = allPrograms();
    QCOMPARE(programs.size(), size_t(664));
    const std::set<uint32_t> distinct(programs.begin(), programs.end());
    QCOMPARE(distinct.size(), size_t(664));
    for (const uint32_t telling : {327691u, 327692u, 131085u, 262152u}) {
        QVERIFY(std::find(programs.begin(), programs.end(), telling) != programs.end());
    }
    QCOMPARE(programs.back(), 24445325u);
    for (const uint32_t program : programs) {
        QVERIFY(QString::fromStdString(Source::get(program >> 16).name).endsWith(".vert"));
        QVERIFY(QString::fromStdString(Source::get(program & 0xFFFF).name).endsWith(".frag"));
    }
}

void ShaderSourceTests::bindingsAgreeAcrossDialects() {
    // Bindings are declared once and must survive both cross-compilations; the object transforms
    // sit on a texture buffer in 4.1 and on a storage buffer in 4.5.
    const Reflection& mono450 = Source::get(1).getReflection(Dialect::glsl450, Variant::Mono);
    const Reflection& stereo410 = Source::get(1).getReflection(Dialect::glsl410, Variant::Stereo);
    QCOMPARE(mono450.uniformBuffers.at("transformCameraBuffer"), 15);
    QCOMPARE(stereo410.uniformBuffers.at("transformCameraBuffer"), 15);
    QCOMPARE(mono450.resourceBuffers.at("transformObjectBuffer"), 7);
    QCOMPARE(stereo410.resourceBuffers.at("transformObjectBuffer"), 31);
    QCOMPARE(stereo410.textures.count("transformObjectBuffer"), size_t(0));
    QCOMPARE(mono450.inputs.at("_drawCallInfo"), 15);
    for (const Dialect dialect : allDialects()) {
        const Reflection& texture = Source::get(11).getReflection(dialect, Variant::Mono);
        QCOMPARE(texture.textures.at("colorMap"), 0);
        QCOMPARE(texture.outputs.at("_fragColor0"), 0);
        QCOMPARE(texture.inputs.at("_texCoord0"), 0);
        // Plain uniforms keep the locations the sources give them, in both dialects and variants,
        // and samplers are not among them.
        for (const Variant variant : allVariants()) {
            QCOMPARE(render(Source::get(8).getReflection(dialect, variant).uniforms), QString("color=8"));
            QCOMPARE(render(Source::get(1).getReflection(dialect, variant).uniforms), QString("texcoordRect=0"));
            QVERIFY(Source::get(9).getReflection(dialect, variant).uniforms.count("colorMap") == 0);
            QVERIFY(Source::get(4).getReflection(dialect, variant).uniforms.empty());
        }
    }
    // A program's uniforms are its stages' together.
    auto program = gpu::Shader::createProgramById((1u << 16) | 9u);
    QCOMPARE(render(program->getReflection(Dialect::glsl410, Variant::Mono).uniforms),
             QString("color=8 texcoordRect=0"));
}

void ShaderSourceTests::blockSizesMatchTheirStructs() {
    // Every uniform block the backend fills must be as large as the C++ record it copies in.
    Source::get(1);
    int checked = 0;
    for (const uint32_t id : allShaders()) {
        for (const char* prefix : {"/450/", "/410/stereo/"}) {
            QFile file(QString(":/shaders/%1%2json").arg(id).arg(prefix));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto document = nlohmann::json::parse(file.readAll().toStdString());
            for (const auto& block : document.value("ubos", nlohmann::json::array())) {
                if (block.at("name") == "transformCameraBuffer") {
                    QCOMPARE(block.at("block_size").get<int>(), int(2 * sizeof(gpu::TransformCamera)));
                    ++checked;
                }
            }
        }
    }
    QVERIFY(checked >= 2 * 94);
}

void ShaderSourceTests::sourceSelection() {
    Source source = sourceWith("scribe text", "");
    QCOMPARE(source.getSource(Dialect::glsl450, Variant::Mono), std::string("scribe text"));
    QCOMPARE(errorOf([&] { source.getSource(Dialect::glsl450, Variant::Stereo); }),
             QString("Variant source not found"));
    QCOMPARE(errorOf([&] { source.getReflection(Dialect::glsl410, Variant::Mono); }),
             QString("Dialect source not found"));
    source = sourceWith("scribe //KEY", "cross-compiled");
    source.replacements["//ABSENT"] = "x";
    QCOMPARE(source.getSource(Dialect::glsl450, Variant::Mono), std::string("cross-compiled"));
    source.replacements["//KEY"] = "value";
    QCOMPARE(source.getSource(Dialect::glsl450, Variant::Mono), std::string("scribe value"));
}

void ShaderSourceTests::replacements_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("applied");
    QTest::newRow("block keeps end marker") << "A\n//BLOCK_BEGIN\nB\n//BLOCK_END\nC\n"
                                            << "//BLOCK"
                                            << "V\n"
                                            << "A\nV\n//BLOCK_END\nC\n"
                                            << true;
    QTest::newRow("begin without end") << "A\n//BLOCK_BEGIN\nB\n"
                                       << "//BLOCK"
                                       << "V"
                                       << "A\nV_BEGIN\nB\n"
                                       << true;
    QTest::newRow("end before begin") << "//BLOCK_END //BLOCK_BEGIN"
                                      << "//BLOCK"
                                      << "V"
                                      << "V_END //BLOCK_BEGIN" << true;
    QTest::newRow("plain marker, first only") << "x //KEY y //KEY"
                                              << "//KEY"
                                              << "V"
                                              << "x V y //KEY" << true;
    QTest::newRow("absent") << "nothing here"
                            << "//KEY"
                            << "V"
                            << "nothing here" << false;
    QTest::newRow("too large") << "x //KEY"
                               << "//KEY" << QString(1024 * 1024 + 1, 'v') << "x //KEY" << false;
}

void ShaderSourceTests::replacements() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(bool, applied);
    Source source;
    source.replacements[key.toStdString()] = value.toStdString();
    std::string replaced = text.toStdString();
    QCOMPARE(source.doReplacements(replaced), applied);
    QCOMPARE(QString::fromStdString(replaced), expected);
}

void ShaderSourceTests::parse_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("textures");
    QTest::addColumn<QString>("resourceBuffers");
    QTest::addColumn<QString>("inputs");
    QTest::newRow("empty text keeps the record") << ""
                                                 << "old=1"
                                                 << ""
                                                 << "";
    QTest::newRow("array root empties nothing but inverses") << "[1,2]"
                                                             << "old=1"
                                                             << ""
                                                             << "";
    QTest::newRow("texture buffer moves") << R"({"textures":[{"name":"t","type":"sampler2D","binding":2},
        {"name":"b","type":"samplerBuffer","binding":3}]})"
                                          << "t=2"
                                          << "b=3"
                                          << "";
    QTest::newRow("slot kinds") << R"({"inputs":[{"name":"f","location":2.9},{"name":"b","location":true},
        {"name":"n","location":-4}]})"
                                << "old=1"
                                << ""
                                << "b=1 f=2 n=-4";
    QTest::newRow("later name wins") << R"({"inputs":[{"name":"a","location":1},{"name":"a","location":5}]})"
                                     << "old=1"
                                     << ""
                                     << "a=5";
    QTest::newRow("null key empties") << R"({"textures":null})"
                                      << ""
                                      << ""
                                      << "";
}

void ShaderSourceTests::parse() {
    QFETCH(QString, document);
    QFETCH(QString, textures);
    QFETCH(QString, resourceBuffers);
    QFETCH(QString, inputs);
    Reflection reflection;
    reflection.textures["old"] = 1;
    reflection.parse(document.toStdString());
    QCOMPARE(render(reflection.textures), textures);
    QCOMPARE(render(reflection.resourceBuffers), resourceBuffers);
    QCOMPARE(render(reflection.inputs), inputs);
    QCOMPARE(reflection.texturesInverse.size(), document.isEmpty() ? size_t(0) : reflection.textures.size());
}

void ShaderSourceTests::parseErrors_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("syntax") << "{"
                            << "";
    QTest::newRow("not an array") << R"({"inputs":{}})"
                                  << "";
    QTest::newRow("element not object") << R"({"ubos":[3]})"
                                        << "";
    QTest::newRow("name not string") << R"({"ubos":[{"name":3,"binding":1}]})"
                                     << "";
    QTest::newRow("missing slot") << R"({"ubos":[{"name":"u"}]})"
                                  << "";
    QTest::newRow("string slot") << R"({"ubos":[{"name":"u","binding":"1"}]})"
                                 << "";
    QTest::newRow("storage and texture buffers")
        << R"({"ssbos":[{"name":"s","binding":1}],"textures":[{"name":"b","type":"samplerBuffer","binding":3}]})"
        << "Input shader has both SSBOs and texture buffers defined";
}

void ShaderSourceTests::parseErrors() {
    QFETCH(QString, document);
    QFETCH(QString, message);
    Reflection reflection;
    const QString error = errorOf([&] { reflection.parse(document.toStdString()); });
    QVERIFY(!error.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(error, message);
    }
}

void ShaderSourceTests::merge() {
    Reflection vertex;
    vertex.parse(R"({"ubos":[{"name":"materialBuffer","binding":1}],"inputs":[{"name":"p","location":0}],
        "uniforms":[{"name":"rect","location":0}]})");
    Reflection pixel;
    pixel.parse(R"({"ubos":[{"name":"materialBuffer","binding":1}],"textures":[{"name":"t","type":"sampler2D",
        "binding":4}],"inputs":[{"name":"q","location":0}]})");
    Reflection program;
    program.merge(vertex);
    program.merge(pixel);
    QCOMPARE(render(program.uniformBuffers), QString("materialBuffer=1"));
    QCOMPARE(render(program.textures), QString("t=4"));
    QVERIFY(program.inputs.empty());
    QCOMPARE(program.texturesInverse.at(4), std::string("t"));
    QCOMPARE(program.uniformsInverse.at(0), std::string("rect"));

    Reflection conflicting;
    conflicting.parse(R"({"ubos":[{"name":"materialBuffer","binding":2}]})");
    QCOMPARE(errorOf([&] { program.merge(conflicting); }), QString("Invalid reflection for merging"));
}

void ShaderSourceTests::inverseKeepsOneName() {
    Reflection reflection;
    reflection.parse(R"({"outputs":[{"name":"a","location":0},{"name":"b","location":0}]})");
    QCOMPARE(reflection.outputs.size(), size_t(2));
    QCOMPARE(reflection.outputsInverse.size(), size_t(1));
    const std::string kept = reflection.outputsInverse.at(0);
    QVERIFY(kept == "a" || kept == "b");
}

void ShaderSourceTests::noContextVersion() {
    QCOMPARE(gl::currentContextVersion(), 0u);
}

ZORB_TEST_MAIN(ShaderSourceTests)
#include "ShaderSourceTests.moc"
