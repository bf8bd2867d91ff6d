// The desktop console (SDL2) grows here.
namespace kolvo {}
