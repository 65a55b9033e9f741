// Placeholder object for a library folder whose code has not landed yet.
namespace { [[maybe_unused]] int nEmptyLibraryPlaceholder; }
