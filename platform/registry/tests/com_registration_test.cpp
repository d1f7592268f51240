/*
 * Tests COM registration against an in-memory RegistryTree through a RegistryEditor, and the
 * loader lookups against a RegistryStore in a temporary folder. The first test fixes the exact
 * text a registered class produces and checks that unregistration removes only keys still tied to
 * that class. The second does the same for type library versions and their interfaces. The third
 * checks lookups by class id and ProgID in any letter case, and that malformed or unknown input
 * gives nullopt.
 */
#include "platform/registry/com_registration.h"

#include "platform/registry/registry_text_format.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

const std::string kClsid = "{E356F0A9-CC99-4054-8162-330D9C3AC827}";
const std::string kLibid = "{C4A8FD5E-0310-4D92-A465-C1B5884A2CE2}";

InprocServerClass playerClass() {
    InprocServerClass entry;
    entry.clsid = kClsid;
    entry.description = "QuarnAudioPlay Control";
    entry.server = "/opt/my lib/libsonelle.so";
    entry.progId = "Sonelle.QuarnAudioPlay";
    entry.version = "1.0";
    entry.typeLibrary = kLibid;
    // A nullopt value creates the key with no default value, as the bare "Control" key line in the
    // expected text shows.
    entry.extraKeys = {{"MiscStatus", "0"}, {"MiscStatus\\1", "205201"},
                       {"ToolboxBitmap32", "/opt/my lib/libsonelle.so,1"}, {"Control", std::nullopt}};
    return entry;
}

TypeLibraryRegistration library() {
    return {kLibid, 1, 0, "Halvane Library", "/opt/halvane/halvane", 0,
            {{"{9901043F-C0BC-4B68-888A-046440177728}", "IMyExternal"}}};
}

TEST(ComRegistration, ClassKeysAreWrittenAndRemovedAsOneSet) {
    RegistryTree tree;
    RegistryEditor editor(tree);
    registerInprocServer(editor, playerClass());
    // The keys appear in case-insensitive order (Control before InprocServer32), ThreadingModel is
    // added though the class does not set it, and the space in the server path needs no escape
    // inside quotes.
    EXPECT_EQ(formatRegistryText(tree),
              "HALVANE REGISTRY 1\n"
              "[CLSID]\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}]\n"
              "@=\"QuarnAudioPlay Control\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\Control]\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\InprocServer32]\n"
              "@=\"/opt/my lib/libsonelle.so\"\n"
              "\"ThreadingModel\"=\"Apartment\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\MiscStatus]\n"
              "@=\"0\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\MiscStatus\\1]\n"
              "@=\"205201\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\ProgID]\n"
              "@=\"Sonelle.QuarnAudioPlay\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\ToolboxBitmap32]\n"
              "@=\"/opt/my lib/libsonelle.so,1\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\TypeLib]\n"
              "@=\"{C4A8FD5E-0310-4D92-A465-C1B5884A2CE2}\"\n"
              "[CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\Version]\n"
              "@=\"1.0\"\n"
              "[Sonelle.QuarnAudioPlay]\n"
              "@=\"QuarnAudioPlay Control\"\n"
              "[Sonelle.QuarnAudioPlay\\Clsid]\n"
              "@=\"{E356F0A9-CC99-4054-8162-330D9C3AC827}\"\n");

    // A ProgID taken over by another class stays with it.
    editor.write("Sonelle.QuarnAudioPlay\\Clsid", "", "{00000000-0000-0000-0000-000000000001}");
    // A lower-case class id still matches; the ProgID key stays because its Clsid now names
    // another class.
    unregisterInprocServer(editor, "{e356f0a9-cc99-4054-8162-330d9c3ac827}", "Sonelle.QuarnAudioPlay");
    EXPECT_FALSE(tree.keyExists("CLSID\\" + kClsid));
    EXPECT_TRUE(tree.keyExists("Sonelle.QuarnAudioPlay"));

    registerInprocServer(editor, playerClass());
    unregisterInprocServer(editor, kClsid, "sonelle.quarnaudioplay");
    // The second removal takes the ProgID and the class key but leaves the now empty CLSID parent.
    EXPECT_EQ(tree.subkeys(""), std::vector<std::string>{"CLSID"});
    EXPECT_TRUE(tree.subkeys("CLSID").empty());

    InprocServerClass bad = playerClass();
    // A class id without braces is refused, as is a server path without a folder below.
    bad.clsid = "E356F0A9-CC99-4054-8162-330D9C3AC827";
    EXPECT_THROW(registerInprocServer(editor, bad), RegistryError);
    bad = playerClass();
    bad.server = "libsonelle.so";
    EXPECT_THROW(registerInprocServer(editor, bad), RegistryError);
}

TEST(ComRegistration, TypeLibraryKeepsOtherVersionsAndForeignInterfaces) {
    RegistryTree tree;
    RegistryEditor editor(tree);
    registerTypeLibrary(editor, library());
    const std::string versionKey = "TypeLib\\" + kLibid + "\\1.0";
    EXPECT_EQ(tree.read(versionKey), "Halvane Library");
    // The file sits under "0\linux", and HELPDIR holds its parent folder, "/opt/halvane" for
    // "/opt/halvane/halvane".
    EXPECT_EQ(tree.read(versionKey + "\\0\\linux"), "/opt/halvane/halvane");
    EXPECT_EQ(tree.read(versionKey + "\\FLAGS"), "0");
    EXPECT_EQ(tree.read(versionKey + "\\HELPDIR"), "/opt/halvane");
    const std::string interfaceKey = "Interface\\{9901043F-C0BC-4B68-888A-046440177728}";
    EXPECT_EQ(tree.read(interfaceKey), "IMyExternal");
    EXPECT_EQ(tree.read(interfaceKey + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(tree.read(interfaceKey + "\\TypeLib"), kLibid);
    EXPECT_EQ(tree.read(interfaceKey + "\\TypeLib", "Version"), "1.0");

    TypeLibraryRegistration newer = library();
    newer.major = 2;
    newer.interfaces.clear();
    registerTypeLibrary(editor, newer);
    // Removing version 1.0 leaves 2.0 in place and drops the interfaces that 1.0 registered.
    unregisterTypeLibrary(editor, library());
    EXPECT_FALSE(tree.keyExists(versionKey));
    EXPECT_TRUE(tree.keyExists("TypeLib\\" + kLibid + "\\2.0"));
    EXPECT_FALSE(tree.keyExists(interfaceKey));

    registerTypeLibrary(editor, library());
    // The interface is pointed at another library, so unregistering this one must leave it.
    editor.write(interfaceKey + "\\TypeLib", "", "{00000000-0000-0000-0000-000000000002}");
    unregisterTypeLibrary(editor, newer);
    unregisterTypeLibrary(editor, library());
    // With both versions gone, the library's own key is removed too.
    EXPECT_FALSE(tree.keyExists("TypeLib\\" + kLibid));
    EXPECT_TRUE(tree.keyExists(interfaceKey));  // now another library's
}

TEST(ComRegistration, LoaderLookupsReadTheStore) {
    char pattern[] = "/tmp/com_registration.XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the created folder's path.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    RegistryStore store(fs::path(pattern) / "registry");
    // The registry file does not exist yet; update writes it.
    store.update([](RegistryEditor& editor) { registerInprocServer(editor, playerClass()); });

    auto server = findInprocServer(store, "{e356f0a9-cc99-4054-8162-330d9c3ac827}");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->server, fs::path("/opt/my lib/libsonelle.so"));
    EXPECT_EQ(server->threadingModel, "Apartment");
    EXPECT_EQ(findClassIdByProgId(store, "SONELLE.QUARNAUDIOPLAY"), kClsid);
    for (const char* absent : {"{00000000-0000-0000-0000-000000000000}", "not a guid", ""})
        EXPECT_EQ(findInprocServer(store, absent), std::nullopt) << absent;
    // A backslash, a line break or an invalid UTF-8 byte gives nullopt rather than a thrown
    // RegistryError.
    for (const char* absent : {"Other.Class", "", "CLSID\\x", "a\nb", "\xFF"})
        EXPECT_EQ(findClassIdByProgId(store, absent), std::nullopt) << absent;
    // Not reached when an ASSERT above fails, which leaves the folder behind.
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace platform::registry
