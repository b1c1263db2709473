// Greys out a UI image: the shader name is what materials refer to.
Shader "UI/Grey" {}
