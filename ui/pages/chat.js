// Placeholder until the chat page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'chat',
  init: ({ container }) => emptyState(container, 'AI 对话', '与 AI 助手的对话与研究收藏将在这里展示。'),
});
